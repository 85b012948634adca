#include "unsavedinputs.h"

#include "messages.h"
#include "tdatamodule2.h"

void UnsavedInputs::save(const std::function<void()>& run)
{
    db::Connection& connection = DataModule2->ADOAvto;
    const std::int64_t before = connection.commits();
    run();
    if (connection.commits() != before)
        keep();
}

bool UnsavedInputs::mayClose() const
{
    return !changed() || AskQuestion(QStringLiteral("Закрыть без сохранения?"));
}
