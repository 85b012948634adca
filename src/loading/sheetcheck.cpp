#include "sheetcheck.h"

#include "dateformat.h"
#include "schema.h"
#include "sheetreader.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace loading {

namespace {

// How a refusal names a record of a referenced table: its noun and whether
// the noun is feminine ("марка … не найдена", "владелец … не найден").
struct ReferenceNoun {
    const char* table;
    const char* noun;
    bool feminine;
};
constexpr ReferenceNoun referenceNouns[] = {
    {"Cvet", "цвет", false},          {"TipK", "тип кузова", false},
    {"TipSS", "тип случая", false},   {"StrahovayaK", "страховая компания", true},
    {"Model", "модель", true},        {"Marka", "марка", true},
    {"Avtovladelec", "владелец", false}, {"Avtomobil", "автомобиль", false},
    {"Strahovka", "страховка", true},
};

const ReferenceNoun& nounOf(const schema::TableDef& t)
{
    for (const ReferenceNoun& n : referenceNouns)
        if (std::strcmp(n.table, t.name) == 0)
            return n;
    static const ReferenceNoun record{"", "запись", true};
    return record;
}

QString quotedText(const QString& text) { return QStringLiteral("«%1»").arg(text); }

// "знака" after 1, 21, 31…; "знаков" otherwise: a genitive after "длиннее".
QString charactersText(int n)
{
    const bool one = n % 10 == 1 && n % 100 != 11;
    return QString::number(n) + (one ? QStringLiteral(" знака") : QStringLiteral(" знаков"));
}

QString titleOf(const schema::TableDef& t, const schema::ColumnDef& c)
{
    // A reference is titled as the list titles the name beside its key.
    const char* field = c.references ? schema::table(c.references).sortedBy : c.name;
    for (const schema::ListField& f : t.list)
        if (f.caption && std::strcmp(f.column, field) == 0)
            return QString::fromUtf8(f.caption);
    return {};
}

QString normalTitle(const QString& title) { return title.simplified().toCaseFolded(); }

// The cell as text: a number as its digits, a date in the short format.
QString cellText(const sheets::Cell& cell)
{
    switch (cell.kind) {
    case sheets::Cell::Kind::Empty: return {};
    case sheets::Cell::Kind::Text: return cell.text.trimmed();
    case sheets::Cell::Kind::Date: return cell.date.isValid() ? db::dateToStr(cell.date) : cell.text.trimmed();
    case sheets::Cell::Kind::Number: {
        const double n = cell.number;
        if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
            return QString::number(qint64(n));
        return cell.text.isEmpty() ? QString::number(n, 'g', 15) : cell.text.trimmed();
    }
    }
    return {};
}

db::ParamType paramTypeOf(const LoadColumn& c)
{
    switch (schema::typeOf(*c.column)) {
    case schema::Type::Integer: return db::ParamType::Integer;
    case schema::Type::Date: return db::ParamType::DateTime;
    case schema::Type::Text: break;
    }
    return db::ParamType::String;
}

// A value of a row, or why it cannot be one.
struct Value {
    QVariant value;
    QString refusal;
};

Value dateValue(const LoadColumn& c, const sheets::Cell& cell)
{
    if (cell.kind == sheets::Cell::Kind::Date && cell.date.isValid())
        return {cell.date, {}};
    const QString text = cellText(cell);
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return {{}, QStringLiteral("%1: %2 не дата (дд.мм.гггг)").arg(quotedText(c.title), quotedText(text))};
    const QDate day(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!day.isValid())
        return {{}, QStringLiteral("%1: нет такой даты %2").arg(quotedText(c.title), quotedText(text))};
    return {day, {}};
}

Value referenceValue(const LoadColumn& c, const QString& name, const QHash<QString, NamedKeys>& references)
{
    const ReferenceNoun& noun = nounOf(*c.referenced);
    const auto list = references.constFind(QString::fromLatin1(c.referenced->name));
    const NamedKeys::Entry* entry = nullptr;
    if (list != references.constEnd()) {
        const auto found = list->byName.constFind(name);
        if (found != list->byName.constEnd())
            entry = &*found;
    }
    const QString named = QString::fromUtf8(noun.noun) + ' ' + quotedText(name);
    if (!entry || entry->count == 0)
        return {{}, named + (noun.feminine ? QStringLiteral(" не найдена") : QStringLiteral(" не найден"))};
    if (entry->count > 1)
        return {{}, named + (noun.feminine ? QStringLiteral(" неоднозначна: ") : QStringLiteral(" неоднозначен: "))
                        + recordsText(entry->count)};
    return {entry->key, {}};
}

Value valueOf(const LoadColumn& c, const sheets::Cell& cell, const QHash<QString, NamedKeys>& references)
{
    const bool empty = cell.kind == sheets::Cell::Kind::Empty
        || (cell.kind == sheets::Cell::Kind::Text && cell.text.trimmed().isEmpty());
    if (empty)
        return {{}, c.required ? QStringLiteral("не заполнено поле %1").arg(quotedText(c.title)) : QString()};
    if (c.referenced)
        return referenceValue(c, cellText(cell), references);
    switch (c.column->type) {
    case schema::Type::Date: return dateValue(c, cell);
    case schema::Type::Integer: {
        bool ok = false;
        const QString text = cellText(cell);
        const qint64 n = text.toLongLong(&ok);
        if (!ok)
            return {{}, QStringLiteral("%1: %2 не число").arg(quotedText(c.title), quotedText(text))};
        return {n, {}};
    }
    case schema::Type::Text: break;
    }
    const QString text = cellText(cell);
    if (c.column->size > 0 && text.size() > c.column->size)
        return {{}, QStringLiteral("%1: текст длиннее %2").arg(quotedText(c.title), charactersText(c.column->size))};
    return {text, {}};
}

} // namespace

std::vector<LoadColumn> loadColumns(const schema::TableDef& table)
{
    std::vector<LoadColumn> columns;
    for (const schema::EditorRow& r : table.editor) {
        const schema::ColumnDef& c = schema::column(table, r.column);
        columns.push_back({titleOf(table, c), &c, c.references ? &schema::table(c.references) : nullptr,
                           QString::fromStdString(schema::parameterName(c)), !c.mayBeEmpty});
    }
    return columns;
}

std::vector<db::ColumnSpec> heldColumns(const schema::TableDef& table)
{
    std::vector<db::ColumnSpec> specs;
    for (const char* name : table.sameBy) {
        const schema::ColumnDef& c = schema::column(table, name);
        db::FieldClass fc = db::FieldClass::String;
        if (schema::typeOf(c) == schema::Type::Integer)
            fc = db::FieldClass::Integer;
        else if (schema::typeOf(c) == schema::Type::Date)
            fc = db::FieldClass::DateTime;
        specs.push_back({QByteArray(name), fc});
    }
    return specs;
}

SheetCheck checkSheet(const CheckInput& input, sheets::SheetReader& reader, const CheckProgress& progress)
{
    const std::vector<LoadColumn> columns = loadColumns(input.table);
    SheetCheck result;
    sheets::Row row;
    if (!reader.next(row)) {
        result.titlesRefused = true;
        result.refused.push_back({1, QStringLiteral("в листе нет строки заголовков")});
        return result;
    }

    // The titles: each column of the sheet to a column of the table.
    std::vector<int> columnAt(row.cells.size(), -1);
    std::vector<int> sheetColumnOf(columns.size(), -1);
    QStringList problems;
    for (std::size_t s = 0; s < row.cells.size(); ++s) {
        const QString title = cellText(row.cells[s]);
        if (title.isEmpty())
            continue;
        int found = -1;
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (normalTitle(columns[c].title) == normalTitle(title))
                found = int(c);
        if (found < 0)
            problems << QStringLiteral("лишний столбец %1").arg(quotedText(title));
        else if (sheetColumnOf[std::size_t(found)] >= 0)
            problems << QStringLiteral("столбец %1 повторяется").arg(quotedText(title));
        else {
            sheetColumnOf[std::size_t(found)] = int(s);
            columnAt[s] = found;
        }
    }
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (sheetColumnOf[c] < 0 && columns[c].required)
            problems << QStringLiteral("нет столбца %1").arg(quotedText(columns[c].title));
    if (!problems.isEmpty()) {
        result.titlesRefused = true;
        result.refused.push_back({row.number, problems.join(QStringLiteral("; "))});
        return result;
    }

    // The values that make two records the same, in sameBy's order.
    std::vector<std::size_t> sameAt;
    std::vector<db::ParamType> sameTypes;
    for (const char* name : input.table.sameBy)
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (std::strcmp(columns[c].column->name, name) == 0) {
                sameAt.push_back(c);
                sameTypes.push_back(paramTypeOf(columns[c]));
            }
    std::unordered_map<std::string, int> inFile;

    static const sheets::Cell emptyCell;
    int read = 0;
    while (reader.next(row)) {
        if (progress && ++read % 1000 == 0 && !progress(read))
            break;
        AcceptedRow accepted{row.number, std::vector<QVariant>(columns.size())};
        QStringList reasons;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int s = sheetColumnOf[c];
            const sheets::Cell& cell = s >= 0 && std::size_t(s) < row.cells.size() ? row.cells[std::size_t(s)] : emptyCell;
            Value v = valueOf(columns[c], cell, input.references);
            if (!v.refusal.isEmpty())
                reasons << v.refusal;
            accepted.values[c] = std::move(v.value);
        }
        for (std::size_t s = columnAt.size(); s < row.cells.size(); ++s)
            if (!cellText(row.cells[s]).isEmpty()) {
                reasons << QStringLiteral("значение за последним столбцом");
                break;
            }
        if (reasons.isEmpty() && !sameAt.empty()) {
            std::vector<QVariant> same;
            QStringList shown;
            for (std::size_t c : sameAt) {
                same.push_back(accepted.values[c]);
                const std::size_t s = std::size_t(sheetColumnOf[c]);
                shown << (s < row.cells.size() ? cellText(row.cells[s]) : QString());
            }
            if (const std::optional<std::string> text = db::heldValuesText(same, sameTypes)) {
                const QString named = quotedText(shown.join(QStringLiteral(", ")));
                if (input.held.contains(*text))
                    reasons << QStringLiteral("запись %1 уже есть в реестре").arg(named);
                else if (const auto [at, added] = inFile.try_emplace(*text, row.number); !added)
                    reasons << QStringLiteral("запись %1 уже есть в строке %2").arg(named).arg(at->second);
            }
        }
        if (reasons.isEmpty())
            result.accepted.push_back(std::move(accepted));
        else
            result.refused.push_back({row.number, reasons.join(QStringLiteral("; "))});
    }
    return result;
}

QString recordsText(qint64 count)
{
    const qint64 tens = count % 100, ones = count % 10;
    const char* form = "записей";
    if (tens < 11 || tens > 14) {
        if (ones == 1)
            form = "запись";
        else if (ones >= 2 && ones <= 4)
            form = "записи";
    }
    return QString::number(count) + ' ' + QString::fromUtf8(form);
}

} // namespace loading
