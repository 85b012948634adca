#include "measures.h"

#include "clerks.h"

namespace bench {

void measureClerks(Registry& r, double seconds, std::vector<Row>& table)
{
    const QString rate = QStringLiteral("saves/s");
    clerks::Outcome alone = clerks::mixedEdits(r.settings(), 1, seconds);
    int failures = alone.failures;
    for (const int many : {4, 20}) {
        const clerks::Outcome side = clerks::mixedEdits(r.settings(), many, seconds);
        failures += side.failures;
        add(table, r, QStringLiteral("mixed edits by %1 clerks").arg(many), side.savesPerSecond(),
            alone.savesPerSecond(), QStringLiteral("1 clerk"), 1.0, rate);
        table.back().atLeast = true;
    }
    add(table, r, QStringLiteral("failed saves of mixed edits by 1, 4 and 20 clerks"), failures, 0, QString(), 0,
        QStringLiteral("failures"));
}

} // namespace bench
