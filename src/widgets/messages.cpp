#include "messages.h"

#include "datasource.h"
#include "dbgrid.h"
#include "reasontext.h"
#include "refreshhold.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace {

struct Sinks {
    MessageSink plain;
    DetailedSink detailed;
};

Sinks& messageSinks()
{
    static Sinks sinks;
    return sinks;
}

Sinks& errorSinks()
{
    static Sinks sinks;
    return sinks;
}

// The lists of the window a box speaks for: those of every grid in the
// active window, or in the main window in its active child window.
std::vector<db::RefreshHold> holdListsBehind(QWidget* window)
{
    std::vector<db::RefreshHold> holds;
    QWidget* scope = window;
    if (auto* area = window ? window->findChild<QMdiArea*>() : nullptr)
        scope = area->activeSubWindow();
    if (!scope)
        return holds;
    for (TDBGrid* grid : scope->findChildren<TDBGrid*>())
        if (db::DataSource* source = grid->dataSource())
            holds.emplace_back(source->dataSet());
    return holds;
}

// The detail sits behind the box's details button: the fixed text and its
// one OK button stay as they are, and whoever wants the reason opens it.
void showBox(QMessageBox::Icon icon, const QString& text, const QString& detail)
{
    // While the box is up those lists keep their rows.
    const std::vector<db::RefreshHold> held = holdListsBehind(QApplication::activeWindow());
    QMessageBox box(icon, programTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void show(const Sinks& sinks, QMessageBox::Icon icon, const QString& text, const QString& detail)
{
    if (!sinks.plain && !sinks.detailed) {
        showBox(icon, text, detail);
        return;
    }
    if (sinks.plain)
        sinks.plain(text);
    if (sinks.detailed)
        sinks.detailed(text, detail);
}

QuestionSink& questionSink()
{
    static QuestionSink sink;
    return sink;
}

} // namespace

QString programTitle()
{
    // Not the application display name, which the window system would
    // append to every window's caption.
    return QStringLiteral("Avto");
}

void ShowMessage(const QString& text, const QString& detail)
{
    show(messageSinks(), QMessageBox::NoIcon, text, detail);
}

bool AskQuestion(const QString& text)
{
    if (questionSink())
        return questionSink()(text);
    const std::vector<db::RefreshHold> held = holdListsBehind(QApplication::activeWindow());
    QMessageBox box(QMessageBox::Question, programTitle(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void ShowErrorReport(const QString& text, const QString& detail)
{
    show(errorSinks(), QMessageBox::Critical, text, detail);
}

void ShowCaughtError()
{
    const ErrorReport report = caughtErrorReport();
    ShowErrorReport(report.text, report.detail);
}

MessageSink setMessageSink(MessageSink sink)
{
    return std::exchange(messageSinks().plain, std::move(sink));
}

MessageSink setErrorSink(MessageSink sink)
{
    return std::exchange(errorSinks().plain, std::move(sink));
}

DetailedSink setDetailedMessageSink(DetailedSink sink)
{
    return std::exchange(messageSinks().detailed, std::move(sink));
}

DetailedSink setDetailedErrorSink(DetailedSink sink)
{
    return std::exchange(errorSinks().detailed, std::move(sink));
}

QuestionSink setQuestionSink(QuestionSink sink)
{
    return std::exchange(questionSink(), std::move(sink));
}
