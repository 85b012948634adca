/*
 * Turns a caught error into the Russian text a box shows and the detail behind it. Two tables
 * drive it: one maps a db::Reason to a sentence, the other a db::Operation to what failed.
 * errorReport joins a row of each, while reasonText gives the reason alone. Where the tables have
 * no sentence, the error's own message takes its place.
 */
#include "reasontext.h"

#include <iterator>

namespace {

using db::Operation;
using db::Reason;

struct ReasonRow {
    Reason reason;
    // A row with either flag below needs a text: errorReport raises its first letter.
    const char* text;   // null: the database's own text
    // The layer's own text is for the developer, never shown behind the sentence.
    bool layerText = false;
    // The database's text tells the clerk's administrator more (which server
    // answered what): it goes behind the sentence even where a box has a
    // fixed text of its own, and the sentence speaks where nothing else does.
    bool serverText = false;
};

const ReasonRow reasons[] = {
    {Reason::Other, nullptr},
    {Reason::InUse, "отказано: запись используется"},
    {Reason::TooLong, "текст длиннее допустимого"},
    {Reason::BadText, "текст содержит недопустимый знак"},
    {Reason::Missing, "запись не найдена"},
    {Reason::Changed, "запись изменена другим пользователем"},
    {Reason::NoConnection, "нет соединения с сервером", false, true},
    {Reason::Cancelled, "команда отменена"},
    {Reason::TimedOut, "сервер не ответил вовремя"},
    {Reason::ReadOnly, "база данных открыта только для чтения"},
    {Reason::DiskFull, "нет места на диске"},
    {Reason::Busy, "база данных занята другой программой"},
    {Reason::Closed, "список не загружен: обновите его или откройте окно заново", true},
    {Reason::Moved, "файл реестра перемещён или удалён"},
    {Reason::Conflict, "другой пользователь сохранял связанные данные в то же время"},
    {Reason::NoRight, "нет прав"},
    {Reason::LocksLost, "блокировки файла реестра потеряны"},
    {Reason::Same, "такая запись уже есть в реестре"},
};

struct OperationRow {
    Operation operation;
    const char* text;   // %1: what it was done on
};

const OperationRow operations[] = {
    {Operation::Connecting, "Не удалось открыть базу данных %1"},
    {Operation::Reading, "Не удалось прочитать таблицу «%1»"},
    {Operation::Saving, "Не удалось сохранить данные"},
};

// "текст длиннее 50 знаков", "… 1 знака", "… 21 знака".
QString tooLong(int limit)
{
    // 21 and 101 take the singular; 11 and 111 end in 1 too, but their remainder by 100 is 11, so
    // they take the plural.
    const bool singular = limit % 10 == 1 && limit % 100 != 11;
    return QStringLiteral("текст длиннее %1 %2").arg(limit).arg(singular ? QStringLiteral("знака")
                                                                           : QStringLiteral("знаков"));
}

// Null for a reason without a row, so callers test the result before they read it.
const ReasonRow* rowFor(Reason reason)
{
    for (const ReasonRow& row : reasons)
        if (row.reason == reason)
            return &row;
    return nullptr;
}

// Null both for a reason without a row and for a row without a text; callers then fall back on the
// error's message.
const char* sentenceFor(Reason reason)
{
    const ReasonRow* row = rowFor(reason);
    return row ? row->text : nullptr;
}

QString detailOf(const db::DbError& error)
{
    const ReasonRow* row = rowFor(error.reason());
    return row && row->layerText ? QString() : error.message();
}

} // namespace

QString reasonText(const db::DbError& error)
{
    // Without a positive limit the table's general sentence serves, which names no number.
    if (error.reason() == Reason::TooLong && error.limit() > 0)
        return tooLong(error.limit());
    const char* text = sentenceFor(error.reason());
    return text ? QString::fromUtf8(text) : error.message();
}

QString reasonText(const std::exception& error)
{
    // Overloads are chosen by the static type, so a DbError held as a std::exception arrives here
    // and is sent on to its own overload.
    if (const auto* dbError = dynamic_cast<const db::DbError*>(&error))
        return reasonText(*dbError);
    return QString::fromLocal8Bit(error.what());
}

// Reading on VCvet refused with Busy gives "Не удалось прочитать таблицу «VCvet»: база данных
// занята другой программой." with the database's message as detail. Reason::Other has no sentence,
// so the text then ends after the operation and only the detail tells why.
ErrorReport errorReport(const db::DbError& error)
{
    for (const OperationRow& row : operations) {
        if (row.operation != error.operation())
            continue;
        QString text = QString::fromUtf8(row.text);
        if (text.contains(QLatin1String("%1")))
            text = text.arg(error.subject());
        if (sentenceFor(error.reason()) || error.reason() == Reason::TooLong)
            text += QStringLiteral(": ") + reasonText(error);
        return {text + QLatin1Char('.'), detailOf(error)};
    }
    // Not said what it was doing: a reason of the layer's own, or a server out
    // of reach, still speaks Russian.
    const ReasonRow* row = rowFor(error.reason());
    if (row && (row->layerText || row->serverText)) {
        QString text = QString::fromUtf8(row->text);
        text[0] = text[0].toUpper();
        return {text + QLatin1Char('.'), row->serverText ? error.message() : QString()};
    }
    return {error.message(), QString()};
}

// The sentence comes back unchanged unless the reason's row has serverText set. A message equal to
// the sentence is not added, so the same words never stand twice.
QString withServerText(const QString& sentence, const std::exception& error)
{
    const auto* dbError = dynamic_cast<const db::DbError*>(&error);
    const ReasonRow* row = dbError ? rowFor(dbError->reason()) : nullptr;
    if (!row || !row->serverText || dbError->message().isEmpty() || dbError->message() == sentence)
        return sentence;
    return sentence.isEmpty() ? dbError->message() : sentence + QStringLiteral("\n\n") + dbError->message();
}

ErrorReport caughtErrorReport()
{
    // Throwing again lets the handlers sort the current exception by type. With no exception being
    // handled, this throw ends the program through std::terminate.
    try {
        throw;
    } catch (const db::DbError& e) {
        return errorReport(e);
    } catch (const std::exception& e) {
        return {QString::fromLocal8Bit(e.what()), QString()};
    } catch (...) {
        return {QStringLiteral("Неизвестная ошибка"), QString()};
    }
}

QString recordStateText(db::LoadedRecord::State state)
{
    switch (state) {
    case db::LoadedRecord::State::Changed: return QStringLiteral("Запись изменена другим пользователем");
    case db::LoadedRecord::State::Deleted: return QStringLiteral("Запись удалена другим пользователем");
    case db::LoadedRecord::State::Same: break;
    }
    return {};
}
