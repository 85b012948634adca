// Built into every test: each runs with an empty configuration folder of its
// own, so that what one test's windows remember (their places, widths and
// sorts) never reaches another test, nor the user's own configuration.
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {
void useOwnConfiguration()
{
    static QTemporaryDir folder;
    if (folder.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
}
Q_CONSTRUCTOR_FUNCTION(useOwnConfiguration)
} // namespace
