// The sentences behind a failure message and in the report of an error no
// handler caught, and the message box that carries them.
#include "dberror.h"
#include "messages.h"
#include "reasontext.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using db::DbError;
using db::Operation;
using db::Reason;

// Follows a failure from phrase to window: reasonText words a reason, errorReport combines it with
// the operation and subject into text and detail, and the Show and Ask functions put the result in
// front of the user. Each slot ending in _data fills the rows that its namesake fetches, with
// enums carried as int and cast back. The tests that open a real box queue a timer first, because
// the call under test returns only once the box is closed. The message sinks outlive a single
// call, so the test that installs them also clears them.
class tst_ReasonText : public QObject {
    Q_OBJECT
private slots:
    void sentencePerReason_data();
    void sentencePerReason();
    void otherErrorsByTheirText();
    void reportSaysWhatFailed_data();
    void reportSaysWhatFailed();
    void boxShowsTheDetailBehindTheText_data();
    void boxShowsTheDetailBehindTheText();
    void sinksReadTextAndDetail();
    void questionAnswersNoUnlessYesIsChosen_data();
    void questionAnswersNoUnlessYesIsChosen();
};

void tst_ReasonText::sentencePerReason_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("sentence");
    // The limit shows only in the TooLong sentences, where it also picks the word form: 1 and 21
    // take "знака", while 5, 50 and 11 take "знаков", 11 being the exception among numbers ending
    // in 1. A limit of 0 means none is known and gives a sentence without a number.
    const struct {
        Reason reason;
        int limit;
        const char* sentence;
    } rows[] = {
        {Reason::Other, 0, "read: disk I/O error"},
        {Reason::InUse, 0, "отказано: запись используется"},
        {Reason::TooLong, 50, "текст длиннее 50 знаков"},
        {Reason::TooLong, 5, "текст длиннее 5 знаков"},
        {Reason::TooLong, 1, "текст длиннее 1 знака"},
        {Reason::TooLong, 11, "текст длиннее 11 знаков"},
        {Reason::TooLong, 21, "текст длиннее 21 знака"},
        {Reason::TooLong, 0, "текст длиннее допустимого"},
        {Reason::BadText, 0, "текст содержит недопустимый знак"},
        {Reason::Missing, 0, "запись не найдена"},
        {Reason::Changed, 0, "запись изменена другим пользователем"},
        {Reason::NoConnection, 0, "нет соединения с сервером"},
        {Reason::Cancelled, 0, "команда отменена"},
        {Reason::TimedOut, 0, "сервер не ответил вовремя"},
        {Reason::ReadOnly, 0, "база данных открыта только для чтения"},
        {Reason::DiskFull, 0, "нет места на диске"},
        {Reason::Busy, 0, "база данных занята другой программой"},
        {Reason::Closed, 0, "список не загружен: обновите его или откройте окно заново"},
        {Reason::Moved, 0, "файл реестра перемещён или удалён"},
        {Reason::Conflict, 0, "другой пользователь сохранял связанные данные в то же время"},
    };
    // The sentence is passed as an argument to "%s", so a percent sign in it could not be read as
    // a format.
    for (const auto& r : rows)
        QTest::addRow("%s", r.sentence) << int(r.reason) << r.limit << QString::fromUtf8(r.sentence);
}

void tst_ReasonText::sentencePerReason()
{
    QFETCH(int, reason);
    QFETCH(int, limit);
    QFETCH(QString, sentence);
    // Each row carries the same driver message, so a match shows that the reason replaced it; only
    // the Other row expects the message itself back.
    const DbError error(QStringLiteral("read: disk I/O error"), Reason(reason), limit);
    QCOMPARE(reasonText(error), sentence);
    // Caught as any exception, the layer's error still speaks by its reason.
    QCOMPARE(reasonText(static_cast<const std::exception&>(error)), sentence);
}

void tst_ReasonText::otherErrorsByTheirText()
{
    QCOMPARE(reasonText(std::runtime_error("bad_alloc somewhere")), QStringLiteral("bad_alloc somewhere"));
}

void tst_ReasonText::reportSaysWhatFailed_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // Must equal the message that reportSaysWhatFailed puts into its error, as the rows expect it
    // back word for word.
    const QString driver = QStringLiteral("read: disk I/O error");
    // Reason::Other adds nothing to the sentence and leaves the driver's words to the detail; a
    // known reason, as in the next row, follows after a colon.
    QTest::newRow("reading") << int(Operation::Reading) << "VCvet" << int(Reason::Other)
        << "Не удалось прочитать таблицу «VCvet»." << driver;
    QTest::newRow("reading, connection lost") << int(Operation::Reading) << "VCvet" << int(Reason::NoConnection)
        << "Не удалось прочитать таблицу «VCvet»: нет соединения с сервером." << driver;
    QTest::newRow("connecting") << int(Operation::Connecting) << "/home/clerk/Avto.sqlite" << int(Reason::Other)
        << "Не удалось открыть базу данных /home/clerk/Avto.sqlite." << driver;
    // With an empty subject the sentence names no object.
    QTest::newRow("saving, disk full") << int(Operation::Saving) << "" << int(Reason::DiskFull)
        << "Не удалось сохранить данные: нет места на диске." << driver;
    // With neither operation nor known reason the driver's message becomes the text itself, so the
    // detail stays empty rather than repeat it.
    QTest::newRow("not said what it was doing") << int(Operation::Unknown) << "" << int(Reason::Other)
        << driver << "";
    // A server out of reach is said in Russian whoever asked; the library's text is the detail.
    QTest::newRow("not said what it was doing, no connection") << int(Operation::Unknown) << "" << int(Reason::NoConnection)
        << "Нет соединения с сервером." << driver;
    // The layer's own English never shows, not even as the detail.
    QTest::newRow("a closed dataset") << int(Operation::Unknown) << "" << int(Reason::Closed)
        << "Список не загружен: обновите его или откройте окно заново." << "";
}

void tst_ReasonText::reportSaysWhatFailed()
{
    QFETCH(int, operation);
    QFETCH(QString, subject);
    QFETCH(int, reason);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    DbError error(QStringLiteral("read: disk I/O error"), Reason(reason));
    // Rows with Operation::Unknown skip both calls, so errorReport gets an error that was never
    // given an operation.
    if (Operation(operation) != Operation::Unknown) {
        error.setOperation(Operation(operation), subject);
        // The innermost layer says what it was doing; outer ones do not overwrite it.
        error.setOperation(Operation::Saving, QStringLiteral("elsewhere"));
    }
    const ErrorReport report = errorReport(error);
    QCOMPARE(report.text, text);
    QCOMPARE(report.detail, detail);
}

void tst_ReasonText::boxShowsTheDetailBehindTheText_data()
{
    QTest::addColumn<bool>("report");
    QTest::addColumn<QString>("detail");
    QTest::newRow("message with a reason") << false << "запись изменена другим пользователем";
    QTest::newRow("message alone") << false << "";
    QTest::newRow("error report with the driver's text") << true << "read: disk I/O error";
}

void tst_ReasonText::boxShowsTheDetailBehindTheText()
{
    QFETCH(bool, report);
    QFETCH(QString, detail);
    // The timer's lambda writes these by reference, which holds because it runs while this
    // function is still waiting in the call below. The icon starts as NoIcon, which is also what a
    // plain message expects, so it is the text comparison that proves a box was seen.
    QString text, detailed;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Queued before the box opens: the call below blocks in the box's own event loop, and that
    // loop is what fires the timer.
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            text = box->text();
            detailed = box->detailedText();
            buttons = box->standardButtons();
            icon = box->icon();
        }
        // Closes whatever modal widget is up, even one that is not a QMessageBox, since otherwise
        // the blocked call would not return and the test would hang.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    if (report)
        ShowErrorReport(QStringLiteral("Не удалось прочитать таблицу «VCvet»."), detail);
    else
        ShowMessage(QStringLiteral("Невозможно выполнить. Повторите."), detail);

    QCOMPARE(text, report ? QStringLiteral("Не удалось прочитать таблицу «VCvet».")
                          : QStringLiteral("Невозможно выполнить. Повторите."));
    QCOMPARE(detailed, detail);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(icon, report ? QMessageBox::Critical : QMessageBox::NoIcon);
}

void tst_ReasonText::sinksReadTextAndDetail()
{
    QStringList plain;
    QList<QPair<QString, QString>> detailed;
    // No timer closes a box in this test, so it relies on the sinks taking the messages instead.
    // Both are installed together, and each message is expected in both.
    setMessageSink([&](const QString& t) { plain << t; });
    setDetailedMessageSink([&](const QString& t, const QString& d) { detailed << qMakePair(t, d); });
    ShowMessage(QStringLiteral("Невозможно выполнить. Повторите"), QStringLiteral("отказано: запись используется"));
    ShowMessage(QStringLiteral("Данные удалены"));
    // The sinks hold references to the local lists, so they are cleared before those go out of
    // scope. This comes ahead of the comparisons because a failing QCOMPARE returns from the
    // function at once.
    setMessageSink({});
    setDetailedMessageSink({});
    QCOMPARE(plain, (QStringList{"Невозможно выполнить. Повторите", "Данные удалены"}));
    QCOMPARE(detailed, (QList<QPair<QString, QString>>{{"Невозможно выполнить. Повторите", "отказано: запись используется"},
                                                        {"Данные удалены", ""}}));
}

void tst_ReasonText::questionAnswersNoUnlessYesIsChosen_data()
{
    QTest::addColumn<int>("key");   // 0: a click on "Да"
    QTest::addColumn<bool>("yes");
    // Enter must give the same answer as Escape, so a hasty key press deletes nothing.
    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Да") << 0 << true;
}

void tst_ReasonText::questionAnswersNoUnlessYesIsChosen()
{
    QFETCH(int, key);
    QFETCH(bool, yes);
    QString text;
    QStringList buttons;
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Text and captions are copied before the answer is given, as the box is gone once
        // AskQuestion returns.
        text = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        // The key goes to the box rather than to a button, so the box itself decides which answer
        // Enter or Escape stands for.
        if (key != 0) {
            QTest::keyClick(box, Qt::Key(key));
            return;
        }
        // The button is found by its caption; if that changed, nothing would be clicked and
        // AskQuestion would keep waiting.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Да"))
                b->click();
    });
    const bool answer = AskQuestion(QStringLiteral("Удалить запись «А123ВС»?"));
    QCOMPARE(text, QStringLiteral("Удалить запись «А123ВС»?"));
    // Sorted so that the comparison does not depend on the order in which the box lists its
    // buttons; "Да" sorts before "Нет".
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Да", "Нет"}));
    QCOMPARE(answer, yes);
}

QTEST_MAIN(tst_ReasonText)
#include "tst_reasontext.moc"
