#pragma once

#include <QString>
#include <optional>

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

// The user's configuration file: avto/avto.conf in the configuration folder
// ($XDG_CONFIG_HOME, by default ~/.config).
QString configurationFile();

// The setting `database` of a configuration file; empty when it has none.
QString readDatabaseSetting(const QString& file);

// Why `setting` may not be written to a configuration file (it holds a
// password, or cannot be read as a connection string), or nothing.
std::optional<QString> refusalToRemember(const QString& setting);

// Writes `setting` as the file's `database`; returns the error, or nothing.
std::optional<QString> rememberDatabase(const QString& file, const QString& setting);
