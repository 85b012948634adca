#include "sheetmeasures.h"

#include "childreport.h"
#include "sheetreader.h"
#include "ziparchive.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>
#include <stdexcept>
#include <xlsxwriter.h>

namespace bench {

namespace {

long rssAnonKb()
{
    malloc_trim(0);
    return child::statusKb("/proc/self/status", "RssAnon:");
}

const char* const titles[] = {"Код", "ФИО", "Адрес", "Телефон", "Дата регистрации", "Дата выдачи ВУ",
                              "Категория ВУ"};

struct Owner {
    QString fio, address, phone, category;
    QDate registered, licensed;
};

Owner owner(int i)
{
    return {QStringLiteral("Владельцев%1 Иван Петрович").arg(i), QStringLiteral("г. Клин, ул. Речная, д. %1").arg(i),
            QStringLiteral("+7 916 %1").arg(1000000 + i), QStringLiteral("B"),
            QDate(1990, 1, 1).addDays(i % 9000), QDate(2000, 1, 1).addDays(i % 7000)};
}

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(lxw_strerror(error));
}

// The book as libxlsxwriter writes it outside its constant-memory mode:
// the texts as shared strings, the dates in a date format.
void writeBook(const QString& path, int rows)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book, nullptr) : nullptr;
    if (!sheet)
        throw std::runtime_error("no workbook to write");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    for (int c = 0; c < 7; ++c)
        check(worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr));
    const auto text = [&](int r, int c, const QString& s) {
        check(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), s.toUtf8().constData(), nullptr));
    };
    const auto day = [&](int r, int c, const QDate& d) {
        lxw_datetime when{d.year(), d.month(), d.day(), 0, 0, 0};
        check(worksheet_write_datetime(sheet, lxw_row_t(r), lxw_col_t(c), &when, date));
    };
    for (int i = 1; i <= rows; ++i) {
        const Owner o = owner(i);
        check(worksheet_write_number(sheet, lxw_row_t(i), 0, i, nullptr));
        text(i, 1, o.fio);
        text(i, 2, o.address);
        text(i, 3, o.phone);
        day(i, 4, o.registered);
        day(i, 5, o.licensed);
        text(i, 6, o.category);
    }
    check(workbook_close(book));
}

void writeCsv(const QString& path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("no CSV file to write");
    QByteArray line = "\xEF\xBB\xBF";
    for (int c = 0; c < 7; ++c)
        line += QByteArray(titles[c]) + (c < 6 ? ';' : '\n');
    f.write(line);
    for (int i = 1; i <= rows; ++i) {
        const Owner o = owner(i);
        f.write(QStringLiteral("%1;%2;\"%3\";%4;%5;%6;%7\n")
                    .arg(i)
                    .arg(o.fio, o.address, o.phone, o.registered.toString(QStringLiteral("dd.MM.yyyy")),
                         o.licensed.toString(QStringLiteral("dd.MM.yyyy")), o.category)
                    .toUtf8());
    }
}

// Every row read; the rows and the peak growth of private memory in kB.
std::pair<int, long> readEvery(const QString& path)
{
    const long before = rssAnonKb();
    long peak = before;
    int count = 0;
    {
        const std::unique_ptr<sheets::SheetReader> reader = sheets::openSheet(path);
        sheets::Row row;
        while (reader->next(row))
            if (++count % 4096 == 0)
                peak = std::max(peak, child::statusKb("/proc/self/status", "RssAnon:"));
        peak = std::max(peak, child::statusKb("/proc/self/status", "RssAnon:"));
    }
    return {count, peak - before};
}

Row sheetRow(int rows, const QString& what, double value, double base, const QString& baseWhat, double target,
             const QString& unit)
{
    return {QStringLiteral("—"), rows, what, value, base, baseWhat, target, unit};
}

} // namespace

void measureSheets(int rows, int runs, std::vector<Row>& table)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("owners.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("owners.csv"));
    writeBook(book, rows);
    writeCsv(csv, rows);
    double unpacked = 0;
    {
        sheets::ZipArchive zip(book, QString());
        unpacked = double(zip.unpackedBytes());
    }
    std::vector<double> bookTimes, csvTimes, growth;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const auto [count, grown] = readEvery(book);
        bookTimes.push_back(seconds(t));
        growth.push_back(double(grown) * 1024);
        if (count != rows + 1)
            throw std::runtime_error("the sheet did not read back whole");
        t.start();
        if (readEvery(csv).first != rows + 1)
            throw std::runtime_error("the CSV file did not read back whole");
        csvTimes.push_back(seconds(t));
    }
    const double mb = 1024 * 1024;
    table.push_back(sheetRow(rows, QStringLiteral("a sheet of owners read, every row (.xlsx, shared strings)"),
                             median(bookTimes), 0, QString(), 5, QStringLiteral("s")));
    table.push_back(sheetRow(rows, QStringLiteral("private memory while the sheet is read (RssAnon growth, peak)"),
                             median(growth) / mb, unpacked / mb, QStringLiteral("the book's unpacked XML"), 2,
                             QStringLiteral("MB")));
    Row text = sheetRow(rows, QStringLiteral("the same rows read from a CSV file"), median(csvTimes), 0, QString(), 0,
                        QStringLiteral("s"));
    text.figureOnly = true;
    table.push_back(text);
}

} // namespace bench
