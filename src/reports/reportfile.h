#pragma once

#include <QString>
#include <functional>

// Where a report's file goes and how it reaches the user: a new file of its
// own in the user's temporary folder, handed to the desktop's program for it.
namespace reports {

// Shows a finished file to the user; false when that failed.
using FileOpener = std::function<bool(const QString& path)>;

// Replaces the opener (tests put their own there); an empty one puts the
// desktop's default back. Returns the previous one.
FileOpener setFileOpener(FileOpener opener);

// Creates a new empty file "<base>.<suffix>" in the temporary folder, or
// "<base> (2).<suffix>" and so on when that name is taken, so that no run
// overwrites an earlier report that may still be open. Throws ReportError.
QString createReportFile(const QString& base, const QString& suffix);

// Hands a complete file to the opener; throws ReportError naming the file,
// which stays where it is, when it cannot be opened.
void openReportFile(const QString& path);

// The texts of the errors, for every writer of report files.
QString cannotWrite(const QString& path, const QString& reason);
QString cannotOpen(const QString& path);

} // namespace reports
