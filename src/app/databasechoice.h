#pragma once

#include "connectionsettings.h"

#include <QString>
#include <optional>
#include <stdexcept>

// Which registry the program opens. The command line wins over the
// environment variable AVTO_DATABASE, which wins over the user's
// configuration file, which wins over the embedded database. An empty
// setting counts as none.
struct DatabaseChoice {
    enum class Source { CommandLine, Environment, File, Default };

    QString setting;   // as ConnectionSettings::fromSetting takes it; empty for the default
    Source source = Source::Default;
};

DatabaseChoice chooseDatabase(const std::optional<QString>& commandLine, const QString& environment,
                              const QString& file);

// A configuration file that exists but cannot be read as one; the text names
// the file and says why, in Russian.
class ConfigurationError : public std::runtime_error {
public:
    explicit ConfigurationError(const QString& text) : std::runtime_error(text.toStdString()), message(text) {}
    QString text() const { return message; }

private:
    QString message;
};

// The user's configuration file: avto/avto.conf in the configuration folder
// ($XDG_CONFIG_HOME, by default ~/.config).
QString configurationFile();

// The setting `database` of a configuration file, taken as written; empty
// when there is no file or it has none. A path that starts with "~/" or is
// relative is taken from the home folder. Throws ConfigurationError.
QString readDatabaseSetting(const QString& file);

// The setting `refresh` of a configuration file: false when it is "off",
// and the open windows then no longer follow others' changes by themselves.
// Throws ConfigurationError.
bool readRefreshSetting(const QString& file);

// A path given where no shell expands it: "~" and "~/…" mean the home folder.
QString expandHome(const QString& setting);

// What the program opens, or why it opens nothing: the environment and the
// configuration file read as chooseDatabase orders them, the file only when
// it is needed. A file path that does not exist is refused unless `create`
// is set; the embedded database is created whenever it is missing.
struct RegistryChoice {
    db::ConnectionSettings settings;
    QString setting;   // the setting as chosen and expanded; empty for the default
    QString refusal;   // non-empty: nothing is opened
    QString detail;    // the refusal's reason, when it has one
    bool refresh = true;   // the open windows follow others' changes (avto.conf: refresh=off)
};
// `commandLineIsText` is false when the command line's setting came in bytes
// that are not UTF-8; such a path, there or in AVTO_DATABASE, is refused:
// Qt's file names are UTF-8 and would name another file.
RegistryChoice chooseRegistry(const std::optional<QString>& commandLine, bool create,
                              bool commandLineIsText = true);

// Whether bytes from the system (an argument, the environment) are UTF-8 text.
bool isUtf8(const QByteArray& bytes);

// Why `setting` may not be written to a configuration file (it holds a
// password or a line break, or cannot be read as a connection string), or nothing.
std::optional<QString> refusalToRemember(const QString& setting);

// Writes `setting` as the file's `database`, so that readDatabaseSetting
// gives it back as it is; the file's other lines stay as they were. Returns
// the error, or nothing.
std::optional<QString> rememberDatabase(const QString& file, const QString& setting);
