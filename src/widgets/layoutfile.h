#pragma once

#include <QString>
#include <initializer_list>
#include <map>
#include <optional>

// The windows' layout as the user left it (sizes, places, column widths,
// sorts), kept in a file of its own: one `key = value` a line. A line that
// cannot be read, or a value out of its range, is passed over as if absent,
// so that a damaged or foreign file never stops the program.
class LayoutFile {
public:
    LayoutFile() = default;
    // Reads the file at `path`; a missing or unreadable one holds nothing.
    explicit LayoutFile(const QString& path);

    const QString& path() const { return file; }

    // The value if it is a whole number within [min, max].
    std::optional<int> number(const QString& key, int min, int max) const;
    QString text(const QString& key) const;
    void set(const QString& key, const QString& value);
    void setNumber(const QString& key, int value);
    void remove(const QString& key);

    // Writes the file whole, replacing the old one only once the new one is
    // complete. False when it could not be written; nothing is thrown.
    bool save();

    // A key made of parts, each of which may hold any text.
    static QString key(std::initializer_list<QString> parts);

private:
    QString file;
    std::map<QString, QString> values;
    bool changed = false;
};

// The layout that the program's windows share, read from `path` (empty: a
// layout kept in memory only).
LayoutFile& windowLayout();
void openWindowLayout(const QString& path);
// Saves the shared layout shortly, once a burst of changes (a column
// dragged) is over.
void saveWindowLayoutSoon();
