/*
 * Keeps string settings in a sorted map, loaded from a text file once at construction and written
 * back only if something changed. Values stay text in memory and are checked as numbers when asked
 * for. One shared instance serves the whole program, and a single-shot timer gathers its changes
 * into one write.
 */
#include "layoutfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

namespace {

// The file stays small: anything longer is not ours.
constexpr qint64 largestFile = 1 << 20;

// A key's parts are captions and window names: the few characters that
// the file's own syntax uses are written as %XX.
QString escaped(const QString& part)
{
    // The percent sign is escaped too, so that different parts never give the same text: "a/b"
    // becomes "a%2Fb", while a literal "a%2Fb" becomes "a%252Fb".
    QString out;
    for (const QChar c : part) {
        if (c == u'%' || c == u'=' || c == u'/' || c == u'#' || c.unicode() < 0x20)
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace

LayoutFile::LayoutFile(const QString& path) : file(path)
{
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly) || in.size() > largestFile)
        return;
    const QByteArray bytes = in.readAll();
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The first equals sign splits the line, so a value may contain more of them: "a = b=c"
        // gives "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // When a key occurs twice, the later line wins. Loading leaves the changed flag unset.
        if (!key.isEmpty())
            values[key] = line.mid(eq + 1).trimmed();
    }
}

std::optional<int> LayoutFile::number(const QString& key, int min, int max) const
{
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    bool ok = false;
    const int value = it->second.toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

QString LayoutFile::text(const QString& key) const
{
    const auto it = values.find(key);
    return it == values.end() ? QString() : it->second;
}

void LayoutFile::set(const QString& key, const QString& value)
{
    // A value is one line; what would break it is not kept.
    QString line = value;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    line = line.trimmed();
    // Storing an equal value leaves the flag alone, so it causes no write.
    auto [it, added] = values.try_emplace(key, line);
    if (added || it->second != line) {
        it->second = line;
        changed = true;
    }
}

void LayoutFile::setNumber(const QString& key, int value)
{
    set(key, QString::number(value));
}

void LayoutFile::remove(const QString& key)
{
    if (values.erase(key))
        changed = true;
}

QString LayoutFile::key(std::initializer_list<QString> parts)
{
    QStringList out;
    for (const QString& p : parts)
        out << escaped(p);
    return out.join(u'/');
}

bool LayoutFile::save()
{
    if (file.isEmpty() || !changed)
        return true;
    // QSaveFile does not create missing folders.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "# avto: the windows' sizes, places, column widths and sorts\n";
    for (const auto& [key, value] : values)
        text += key.toUtf8() + " = " + value.toUtf8() + '\n';
    // On failure the changed flag stays set, so the next save tries again.
    if (out.write(text) != text.size() || !out.commit())
        return false;
    changed = false;
    return true;
}

LayoutFile& windowLayout()
{
    static LayoutFile layout;
    return layout;
}

void openWindowLayout(const QString& path)
{
    // Assigns into the same object, so references already handed out stay valid, but changes not
    // yet saved are dropped.
    windowLayout() = LayoutFile(path);
}

void saveWindowLayoutSoon()
{
    // The application owns the timer, and the QPointer turns null when it is destroyed.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(500);
        QObject::connect(timer, &QTimer::timeout, [] { windowLayout().save(); });
    }
    // Starting a running timer restarts its wait: calls at 0, 200 and 400 ms lead to one save at
    // about 900 ms.
    timer->start();
}
