#include "measures.h"

#include "clerks.h"

#include <map>

namespace bench {

void measureClerks(Registry& r, int runs, double seconds, std::vector<Row>& table)
{
    // Taken in turns, so that a busy moment of the machine falls on every
    // count of clerks alike.
    const int counts[] = {1, 4, 20};
    std::map<int, std::vector<double>> rates;
    int failures = 0;
    for (int i = 0; i < runs; ++i)
        for (const int clerks : counts) {
            const clerks::Outcome done = clerks::mixedEdits(r.settings(), clerks, seconds);
            rates[clerks].push_back(done.savesPerSecond());
            failures += done.failures;
        }
    for (const int many : {4, 20}) {
        add(table, r, QStringLiteral("mixed edits by %1 clerks").arg(many), median(rates[many]), median(rates[1]),
            QStringLiteral("1 clerk"), 1.0, QStringLiteral("saves/s"));
        table.back().atLeast = true;
    }
    add(table, r, QStringLiteral("failed saves of mixed edits by 1, 4 and 20 clerks"), failures, 0, QString(), 0,
        QStringLiteral("failures"));
}

} // namespace bench
