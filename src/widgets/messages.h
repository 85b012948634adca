#pragma once

#include <QString>
#include <functional>

// The program's message boxes: one modal box with the fixed text and one OK
// button. Tests put a sink in place of the box to read what would be shown.
using MessageSink = std::function<void(const QString& text)>;

void ShowMessage(const QString& text);
// The report of an error that no handler caught: its text, with an error icon.
void ShowErrorReport(const QString& text);

// Replaces the boxes; an empty sink puts them back. Returns the previous one.
MessageSink setMessageSink(MessageSink sink);
MessageSink setErrorSink(MessageSink sink);
