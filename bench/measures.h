#pragma once

#include "connectionsettings.h"
#include "program.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <vector>

namespace bench {

// One line of the table: a figure of the program beside its baseline.
struct Row {
    QString backend;
    int rows = 0;
    QString what;
    double value = 0;
    double base = 0;          // 0: no baseline, the target is in the figure's own unit
    QString baseWhat;
    double target = 0;        // a ratio, or seconds where there is no baseline
    QString unit;             // "s", "MB", "saves/s" or "failures"
    bool followsChange = false;   // should cost the same at 100,000 cars as at 1,000,000
    bool atLeast = false;     // the ratio's target is a least one: more is better
    bool figureOnly = false;  // shown without a target
};

// A filled registry of `rows` cars on one backend, dropped afterwards.
class Registry {
public:
    Registry(bool postgres, const QByteArray& server, int rows);
    ~Registry();
    QString backend() const { return postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"); }
    int rows() const { return cars; }
    bool onServer() const { return postgres; }
    // As AVTO_DATABASE names it.
    QString database() const;
    db::ConnectionSettings settings() const;
    QByteArray conninfo() const { return info; }
    // The nine views' text, as the bare client delivers it.
    double textBytes();

private:
    bool postgres;
    int cars;
    QTemporaryDir dir;
    QByteArray info, admin, name;
    double text = -1;
};

// Start in a process of its own: to the window answering, to every dataset
// open, idle and peak memory; against the typical Qt program.
void measureStarts(Registry& r, int runs, std::vector<Row>& table);
// The full read of each big view against the bare client.
void measureReads(Registry& r, int runs, std::vector<Row>& table);
// The windows on a started program: a browser's first paint, the lookup of
// every owner, the reload after an editor closes, the owner report.
void measureWindows(Registry& r, int runs, std::vector<Row>& table);
// "Печать списка…" of the car browser on a started program: until the
// preview shows the first page, the question of a long list answered.
void measurePrintPreview(Registry& r, int runs, std::vector<Row>& table);

// What an edit costs with the car browser and the policy window open: the
// editor's close after one car is changed, added or deleted, a delete from
// the browser, a make of a thousand cars renamed. Changes the registry.
void measureEdits(Registry& r, int runs, std::vector<Row>& table);
// Clerks saving side by side for `seconds` a run, every one on a connection
// of his own through the editor's sequence: cars given one of 40 owners and
// those owners changed, by 4 and by 20 clerks against one clerk alone, and
// how many saves of all the runs failed. Changes the registry.
void measureClerks(Registry& r, int runs, double seconds, std::vector<Row>& table);
// Open lists following another program's changes, the car browser and the
// policy window open: idle CPU over `idleSeconds`, from the other program's
// commit to the change shown (median and 95th percentile), and the main
// thread's time of one refresh. Changes the registry.
void measureRefresh(Registry& r, int runs, int idleSeconds, std::vector<Row>& table);
// Where both 100,000 and 1,000,000 cars were measured: each figure that
// follows the change, at the larger size against the smaller.
void compareSizes(std::vector<Row>& table);

void print(const std::vector<Row>& table, QTextStream& out);

double median(std::vector<double> values);
double seconds(const QElapsedTimer& t);
// The step and the events it posted.
double timed(const std::function<void()>& step);
// Closes the next modal window to open (a message, an editor) as soon as it is up.
void closeNextModal();
void add(std::vector<Row>& table, Registry& r, const QString& what, double value, double base,
         const QString& baseWhat, double target, const QString& unit);

// The program started on the registry with every dataset read, as the
// clerk's windows see it; the registry's setting is withdrawn afterwards.
class StartedProgram {
public:
    explicit StartedProgram(Registry& r);
    ~StartedProgram();
    Program program;
};

} // namespace bench
