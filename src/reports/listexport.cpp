#include "listexport.h"

#include "busywait.h"
#include "dataset.h"
#include "datasource.h"
#include "dateformat.h"
#include "dbgrid.h"
#include "reporterror.h"
#include "reportfile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <xlsxwriter.h>

namespace reports {

namespace {

// How often the windows are let paint, in rows.
constexpr int rowsPerPoll = 4096;

enum class CellAs { Text, Number, Date };

CellAs cellAs(const db::Field& f)
{
    switch (f.fieldClass()) {
    case db::FieldClass::DateTime: return CellAs::Date;
    case db::FieldClass::Integer:
    case db::FieldClass::AutoInc: return CellAs::Number;
    case db::FieldClass::String: break;
    }
    return CellAs::Text;
}

// In constant-memory mode the library keeps a sheet's rows in a deleted
// temporary file that only a close that succeeds closes: after a failed one
// (a full disk) or a book freed unclosed it stays open, its space used, until
// the program ends. This closes it then, unless the library did.
class SheetRowFile {
public:
    explicit SheetRowFile(lxw_worksheet* sheet) : file(sheet ? sheet->optimize_tmpfile : nullptr)
    {
        struct stat st {};
        if (file && ::fstat(descriptor = ::fileno(file), &st) == 0) {
            device = st.st_dev;
            inode = st.st_ino;
        } else {
            file = nullptr;
        }
    }
    ~SheetRowFile() { closeIfLeft(); }
    SheetRowFile(const SheetRowFile&) = delete;
    SheetRowFile& operator=(const SheetRowFile&) = delete;

    // Once the library is done with the book.
    void closeIfLeft()
    {
        // Its descriptor still on the same deleted file: the library left it
        // (the stream itself is touched only then, for a closed one is freed).
        struct stat st {};
        if (file && ::fstat(descriptor, &st) == 0 && st.st_dev == device && st.st_ino == inode && st.st_nlink == 0)
            std::fclose(file);
        file = nullptr;
    }

private:
    std::FILE* file;
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// A workbook of one sheet in constant-memory mode. Unless it was completed,
// dropping it writes nothing and removes the file.
class ListBook {
public:
    explicit ListBook(const QString& path) : path(path), fileName(QFile::encodeName(path))
    {
        // The library's own row files hold the rows too: they go beside the book.
        tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.isEmpty() ? nullptr : tmpdir.data();
        book = workbook_new_opt(fileName.constData(), &options);
        if (book)
            sheet = workbook_add_worksheet(book, nullptr);
        if (!sheet)
            fail(QString());
        rowFile = std::make_unique<SheetRowFile>(sheet);
        date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        dateTime = workbook_add_format(book);
        format_set_num_format(dateTime, "dd.mm.yyyy hh:mm:ss");
    }
    ~ListBook() { discard(); }
    ListBook(const ListBook&) = delete;
    ListBook& operator=(const ListBook&) = delete;

    lxw_worksheet* worksheet() const { return sheet; }
    lxw_format* dateFormat(bool withTime) const { return withTime ? dateTime : date; }

    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(error)));
    }

    [[noreturn]] void fail(const QString& reason)
    {
        discard();
        throw ReportError(cannotWrite(path, reason));
    }

    // Zipping a million rows takes seconds, so it runs on a thread of its own
    // (it touches nothing but the book) while `waiting` lets the windows
    // paint. Once that says stop, the end is awaited and the file removed.
    bool complete(const std::function<bool()>& waiting)
    {
        // workbook_close frees the book whatever it returns.
        lxw_workbook* closing = std::exchange(book, nullptr);
        sheet = nullptr;
        auto closed = std::async(std::launch::async, [closing] { return workbook_close(closing); });
        bool wanted = true;
        while (closed.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready)
            wanted = waiting() && wanted;
        const lxw_error error = closed.get();
        rowFile.reset();
        if (error != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(error)));
        if (!wanted)
            discard();
        done = wanted;
        return wanted;
    }

    void discard()
    {
        if (book)
            lxw_workbook_free(std::exchange(book, nullptr));
        rowFile.reset();
        sheet = nullptr;
        if (!done)
            QFile::remove(path);
    }

private:
    bool done = false;
    QString path;
    QByteArray fileName, tmpdir;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::unique_ptr<SheetRowFile> rowFile;
    lxw_format* date = nullptr;
    lxw_format* dateTime = nullptr;
};

// Columns as wide as their title or their field's size, as the grids make them.
double columnWidth(const ListColumn& c, bool withTime)
{
    const int title = int(c.title.size()) + 2;
    switch (cellAs(*c.field)) {
    case CellAs::Date: return std::max(title, withTime ? 20 : 11);
    case CellAs::Number: return std::max(title, 11);
    case CellAs::Text: break;
    }
    return std::max(title, std::clamp(c.field->size(), 4, 30) + 1);
}

// Whether any date of a column has a time of day other than midnight.
bool anyTimeOfDay(const db::RowSet& s, int column)
{
    for (int r = 0; r < s.rowCount(); ++r) {
        const std::string_view t = s.text(r, column);
        if (t.size() >= 19 && t.substr(11, 8) != "00:00:00")
            return true;
    }
    return false;
}

void writeCell(ListBook& book, const db::Dataset& rows, const ListColumn& c, int row, lxw_row_t at,
               lxw_col_t col, std::string& buffer)
{
    const db::RowSet& s = rows.snapshot();
    const int column = c.field->index();
    if (s.isNull(row, column))
        return;
    lxw_worksheet* sheet = book.worksheet();
    const bool integer = s.kind(column) == db::CellKind::Integer;
    if (integer) {
        char digits[24];
        buffer.assign(digits, std::to_chars(digits, digits + sizeof digits, s.integer(row, column)).ptr);
    } else {
        buffer.assign(s.text(row, column));
    }
    switch (cellAs(*c.field)) {
    case CellAs::Number:
        book.check(worksheet_write_number(sheet, at, col, double(c.field->integerAt(row)), nullptr));
        return;
    case CellAs::Date: {
        const QDateTime value = db::parseIsoDateTime(buffer.data(), qsizetype(buffer.size()));
        if (!value.isValid())
            break;   // shown as the text it is
        const QDate d = value.date();
        const QTime t = value.time();
        lxw_datetime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
        book.check(worksheet_write_datetime(sheet, at, col, &when, book.dateFormat(t != QTime(0, 0))));
        return;
    }
    case CellAs::Text: break;
    }
    if (!buffer.empty())
        book.check(worksheet_write_string(sheet, at, col, buffer.c_str(), nullptr));
}

} // namespace

QString windowCaption(const QWidget& grid)
{
    for (const QWidget* w = grid.parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty())
            return w->windowTitle();
    return QString();
}

bool writeList(const QString& path, const db::Dataset& rows, std::span<const ListColumn> columns,
               const ListProgress& progress, std::optional<std::span<const int>> order)
{
    ListBook book(path);
    const db::RowSet* read = &rows.snapshot();
    if (order && std::any_of(order->begin(), order->end(), [read](int r) { return r < 0 || r >= read->rowCount(); }))
        book.fail(QStringLiteral("список перечитан во время записи"));
    const int count = order ? int(order->size()) : read->rowCount();
    // The sheet's last row is the library's limit; a longer list is refused
    // before anything is written rather than cut short.
    if (qint64(count) + 1 > LXW_ROW_MAX)
        book.fail(QStringLiteral("в списке %1 строк, а лист вмещает %2").arg(count).arg(LXW_ROW_MAX - 1));
    // The rows are read between polls only; should the dataset be reopened
    // while the windows paint, what is left to read is gone.
    bool replaced = false;
    const QMetaObject::Connection watch
        = QObject::connect(&rows, &db::Dataset::rowsChanged, [&replaced] { replaced = true; });
    struct Unwatch {
        const QMetaObject::Connection& c;
        ~Unwatch() { QObject::disconnect(c); }
    } unwatch{watch};
    // The zipping at the end counts as a fifth of the work.
    const qint64 total = qint64(count) + count / 4 + 1;
    auto keepGoing = [&](qint64 done) {
        const bool go = !progress || progress(done, total);
        if (replaced)
            book.fail(QStringLiteral("список перечитан во время записи"));
        return go;
    };
    if (!keepGoing(0))
        return false;

    lxw_worksheet* sheet = book.worksheet();
    for (lxw_col_t col = 0; col < columns.size(); ++col) {
        const ListColumn& c = columns[col];
        const bool withTime = cellAs(*c.field) == CellAs::Date && anyTimeOfDay(*read, c.field->index());
        book.check(worksheet_set_column(sheet, col, col, columnWidth(c, withTime), nullptr));
    }
    for (lxw_col_t col = 0; col < columns.size(); ++col)
        book.check(worksheet_write_string(sheet, 0, col, columns[col].title.toUtf8().constData(), nullptr));
    std::string buffer;
    for (int row = 0; row < count; ++row) {
        if (row % rowsPerPoll == 0 && row > 0 && !keepGoing(row))
            return false;
        const int record = order ? (*order)[std::size_t(row)] : row;
        for (lxw_col_t col = 0; col < columns.size(); ++col)
            writeCell(book, rows, columns[col], record, lxw_row_t(row + 1), col, buffer);
    }
    if (!keepGoing(count))
        return false;
    return book.complete([&] { return !progress || progress(count, total); });
}

QString listFileName(const QString& caption)
{
    QString name;
    for (const QChar c : caption)
        name += (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) ? QLatin1Char('_') : c;
    // Neither blanks nor dots at the ends, and not longer than any system allows.
    while (!name.isEmpty() && (name.front() == QLatin1Char(' ') || name.front() == QLatin1Char('.')))
        name.remove(0, 1);
    name.truncate(100);
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('.')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Список") : name;
}

void saveGridList(TDBGrid& grid, int progressDelayMs)
{
    const db::DataSource* source = grid.dataSource();
    const db::Dataset* rows = source ? source->dataSet() : nullptr;
    if (!rows || !rows->active())
        return;
    std::vector<ListColumn> columns;
    for (const db::Field* f : grid.shownFields())
        columns.push_back({f, f->displayLabel()});

    // Taken now: the grid may be sorted otherwise while the list is written.
    const std::optional<std::span<const int>> shown = grid.shownRecords();
    const std::vector<int> kept = shown ? std::vector<int>(shown->begin(), shown->end()) : std::vector<int>();
    const std::optional<std::span<const int>> order
        = shown ? std::optional<std::span<const int>>(kept) : std::nullopt;
    const QString path = createReportFile(listFileName(windowCaption(grid)), QStringLiteral("xlsx"));
    bool complete = false;
    {
        BusyWait wait(QStringLiteral("Сохранение списка…"), progressDelayMs);
        complete = writeList(path, *rows, columns,
                             [&wait](qint64 done, qint64 total) { return wait.poll(done, total); }, order);
    }
    if (complete)
        openReportFile(path);
}

} // namespace reports
