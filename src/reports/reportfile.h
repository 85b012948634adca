#pragma once

#include <QString>
#include <functional>

// Where a report's file goes and how it reaches the user: a new file of its
// own in the user's private folder under the temporary folder, handed to the
// desktop's program for it.
namespace reports {

// Shows a finished file to the user; false when that failed at once. The
// desktop's opener, which learns later that it failed, says so itself.
using FileOpener = std::function<bool(const QString& path)>;

// Replaces the opener (tests put their own there); an empty one puts the
// desktop's default back. Returns the previous one.
FileOpener setFileOpener(FileOpener opener);

// The folder that report files go in: "avto-UID" in the temporary folder,
// readable by the user alone; empty when there is no temporary folder.
QString reportFolder();

// Creates a new empty file "<base>.<suffix>", readable by the user alone, in
// the report folder (made if missing, refused if it is not the user's own
// folder), or "<base> (2).<suffix>" and so on when that name is taken, so
// that no run overwrites an earlier report that may still be open. Throws
// ReportError.
QString createReportFile(const QString& base, const QString& suffix);

// Runs `write` on the new file at `path`; when it throws, the half-written
// file is removed and the error goes on.
void writeOrRemove(const QString& path, const std::function<void()>& write);

// Hands a complete file to the opener. When it cannot be opened the file
// stays where it is and the user is told where it is.
void openReportFile(const QString& path);

// The texts of the errors, for every writer of report files.
QString cannotWrite(const QString& path, const QString& reason);
QString notOpened(const QString& path);

} // namespace reports
