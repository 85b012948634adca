#include "waitprogress.h"

#include "busywait.h"

#include <memory>

db::WaitHook waitProgress()
{
    // One wait at a time: made at the first call of a wait, ended with it.
    auto wait = std::make_shared<std::unique_ptr<BusyWait>>();
    db::WaitHook hook;
    hook.poll = [wait](std::int64_t rows) {
        if (!*wait)
            *wait = std::make_unique<BusyWait>(QStringLiteral("Ожидание ответа базы данных…"));
        if (rows > 0)
            (*wait)->setLabel(QStringLiteral("Прочитано строк: %1").arg(rows));
        return (*wait)->poll();
    };
    hook.cancelling = [wait] {
        if (*wait)
            (*wait)->poll();
    };
    hook.finished = [wait] { wait->reset(); };
    return hook;
}
