#pragma once

#include "messages.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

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

// Answers the program's questions in place of their box, "Да" unless told
// otherwise, and keeps what was asked; the sink found before is back when
// it goes.
class AnsweredQuestions {
public:
    explicit AnsweredQuestions(bool yes = true)
        : answer(yes), previous(setQuestionSink([this](const QString& text) {
              asked << text;
              return answer;
          }))
    {
    }
    ~AnsweredQuestions() { setQuestionSink(std::move(previous)); }
    AnsweredQuestions(const AnsweredQuestions&) = delete;
    AnsweredQuestions& operator=(const AnsweredQuestions&) = delete;

    bool answer;
    QStringList asked;

private:
    QuestionSink previous;
};
