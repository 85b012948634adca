// Built into every test: each runs with an empty configuration folder of its
// own, so that what one test's windows remember (their places, widths and
// sorts) never reaches another test, nor the user's own configuration; and
// with a temporary folder of its own, set here once before any thread runs,
// so that no test needs to change the environment while a reader thread may
// read it (libpq's connecting does).
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {
void useOwnConfiguration()
{
    static QTemporaryDir folder;
    if (folder.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    static QTemporaryDir temporary;
    if (temporary.isValid())
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
}
Q_CONSTRUCTOR_FUNCTION(useOwnConfiguration)
} // namespace
