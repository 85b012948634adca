#include "messages.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageSink& messageSink()
{
    static MessageSink sink;
    return sink;
}
MessageSink& errorSink()
{
    static MessageSink sink;
    return sink;
}

void showBox(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
} // namespace

void ShowMessage(const QString& text)
{
    if (messageSink())
        messageSink()(text);
    else
        showBox(QMessageBox::NoIcon, text);
}

void ShowErrorReport(const QString& text)
{
    if (errorSink())
        errorSink()(text);
    else
        showBox(QMessageBox::Critical, text);
}

MessageSink setMessageSink(MessageSink sink)
{
    return std::exchange(messageSink(), std::move(sink));
}

MessageSink setErrorSink(MessageSink sink)
{
    return std::exchange(errorSink(), std::move(sink));
}
