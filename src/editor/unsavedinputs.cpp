/*
 * Puts the closing question only when the inputs differ from those kept.
 */
#include "unsavedinputs.h"

#include "messages.h"

bool UnsavedInputs::mayClose() const
{
    return !changed() || AskQuestion(QStringLiteral("Закрыть без сохранения?"));
}
