#pragma once

#include "messages.h"
#include "reportfile.h"
#include "testdb.h"
#include "testmodule.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

class TDataModule2;

// The report folder made anew in the test's own temporary folder, and the
// desktop's opener replaced by one that records what it is given, so that
// no window opens. Both are put back afterwards. A message that a file was
// not opened is recorded too.
class ReportCapture {
public:
    explicit ReportCapture(bool openerSucceeds = true);
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    // The temporary folder, and the report folder in it.
    QString root() const { return tmpdir; }
    QString folder() const;
    // Report files in the report folder, by name.
    QStringList files() const;
    // What the opener was given, in order.
    QStringList opened;
    // The messages shown meanwhile, and the error reports.
    QStringList messages;
    QStringList errors;

private:
    QString tmpdir;
    QByteArray tmpdirVariable;
    reports::FileOpener oldOpener;
    MessageSink oldSink;
    MessageSink oldErrorSink;
};

// Records of the registry made through the program's own procedures.
class RegistryBuilder {
public:
    RegistryBuilder(TDataModule2& module, TestDb& db) : module(module), db(db) {}

    qint64 colour(const QString& name);
    qint64 make(const QString& name);   // with a model and a body type of its own
    qint64 company(const QString& name);
    QString owner(const QString& fio, const QString& registered);   // dd.MM.yyyy
    QString car(const QString& gosnomer, const QString& year, qint64 make, qint64 colour, const QString& owner);
    void policy(const QString& car, qint64 company, const QString& date);

    // Reopens the car and owner lists, as the lookups read them.
    void refresh();

private:
    qint64 lastKey(const char* table, const char* key);
    QString keyWhere(const char* table, const char* key, const char* column, const QString& value);
    TDataModule2& module;
    TestDb& db;
    int models = 0;
};

// A registry on `backend` with one owner, her car (a white Лада of 2012) and
// its policy with Согаз, made through the procedures; `owner` and `car` are
// their keys.
struct OnePolicy {
    explicit OnePolicy(TestDb::Backend backend);
    TestDb db;
    TestModule module;
    QString owner, car;
};
