#pragma once

#include <QString>

// Starts measured in a process of their own, on the database AVTO_DATABASE
// names; each prints one line: seconds from its entry until the main window
// answers, until every dataset is open, then its resident and peak memory in
// kilobytes once idle.
namespace child {

constexpr const char* programFlag = "--child-program";
constexpr const char* qtFlag = "--child-qt";

// The program's own start.
int runProgram(int& argc, char** argv);
// The typical Qt program: nine QSqlQueryModels fetched in full, then the window.
int runTypicalQt(int& argc, char** argv);

struct Result {
    bool ok = false;
    double answered = 0, opened = 0;
    double idleKb = 0, peakKb = 0;
};
// Runs this executable with `flag` and reads its line.
Result spawn(const char* flag, const QString& database);

} // namespace child
