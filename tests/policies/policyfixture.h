#pragma once

#include "registry.h"
#include "testdb.h"
#include "testmodule.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <functional>
#include <memory>

class QAbstractItemModel;
class TDataModule2;
class TDBGrid;
class TForm1;
class TForm8;
class TForm9;

// A fresh database on the current backend, the main window over it, and the
// messages the program would show. The registry gives one policy (dated
// 20.05.2013) with one case; tests add what else they need before showing
// the main window, which opens the datasets.
struct PolicyFixture {
    std::unique_ptr<TestDb> t;
    TestModule m;
    std::unique_ptr<TForm1> main;
    Registry reg;
    QStringList messages;
    QStringList errors;

    void start();
    void stop();
    void showMain();

    // Writes through the procedures; dates as dd.MM.yyyy. Return the new key.
    QString addPolicy(const QString& date);
    QString addCase(const QString& policy, qint64 type, const QString& date);
    void dropCase(const QString& key);
    void dropPolicy(const QString& key);

    // Read straight from the database.
    int caseCount(const QString& policy);
    QString caseDate(const QString& key);   // yyyy-MM-dd
    qint64 caseType(const QString& key);
    qint64 typeNamed(const char* name);

    TForm8* openWindow();
    static QAbstractItemModel* modelOf(TDBGrid* grid);
    static int rows(TDBGrid* grid) { return modelOf(grid)->rowCount(); }
    // A real left click on the first cell of a grid row.
    static void clickRow(TDBGrid* grid, int row);
    // Acts on the modal case editor once it is up, then closes it.
    static void whenCaseEditorUp(std::function<void(TForm9*)> act);
};
