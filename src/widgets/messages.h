#pragma once

#include <QString>
#include <functional>

// The program's message boxes: one modal box with the fixed text and one OK
// button. A failure's reason goes behind the text, as the box's details, so
// that the fixed text stays as it is. While a box is up, the lists of every
// grid of the window it speaks for (the active window, or the main window's
// active child window) keep their rows (db::RefreshHold), so that the rows a
// message speaks of do not change under it. Tests put a sink in place of the
// box to read what would be shown; a sink holds nothing.
using MessageSink = std::function<void(const QString& text)>;
using DetailedSink = std::function<void(const QString& text, const QString& detail)>;
// Answers a question in place of its box: true for "Да".
using QuestionSink = std::function<bool(const QString& text)>;

// The title of the program's boxes and dialogs: its name.
QString programTitle();

void ShowMessage(const QString& text, const QString& detail = QString());
// A question before a step that cannot be taken back: "Да" and "Нет", "Нет"
// the default, so that Enter or Escape answer no. True for "Да". The lists
// behind it keep their rows while it is up, as for a message.
bool AskQuestion(const QString& text);
// The report of an error that no handler caught: its text, with an error icon.
void ShowErrorReport(const QString& text, const QString& detail = QString());

// Inside a catch block: the error report of the error being handled. Every
// handler that can meet an error ends in this, so that nothing is thrown
// through Qt's event handling; the application's notify is only the last net.
void ShowCaughtError();
// Runs a handler's body and reports what it throws as ShowCaughtError does;
// false when it threw.
template <class Body>
bool reportErrors(Body&& body)
{
    try {
        body();
        return true;
    } catch (...) {
        ShowCaughtError();
        return false;
    }
}

// Replace the boxes; an empty sink puts them back. Each returns the previous
// one. A plain sink reads the texts and a detailed one the texts with their
// details; with both in place both are told.
MessageSink setMessageSink(MessageSink sink);
MessageSink setErrorSink(MessageSink sink);
DetailedSink setDetailedMessageSink(DetailedSink sink);
DetailedSink setDetailedErrorSink(DetailedSink sink);
QuestionSink setQuestionSink(QuestionSink sink);
