#pragma once

#include "messages.h"

#include <QList>
#include <QString>

// What a message box would have shown: its text and the detail behind it.
struct Shown {
    QString text;
    QString detail;
    bool operator==(const Shown&) const = default;
};

// A sink, in place of the boxes, that adds each message to `into`.
inline DetailedSink collectShown(QList<Shown>& into)
{
    return [&into](const QString& text, const QString& detail) { into << Shown{text, detail}; };
}
