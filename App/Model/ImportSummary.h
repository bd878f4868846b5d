#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// What the end of an import drain tells the user: one notice about folders and duplicates, and one error
// text that lists every failure of the drain.
namespace ImportSummary {

// The notice by the first rule that applies: one folder, several folders (neither while a duplicate or a
// failure is to be told), one duplicate, several duplicates; none when no rule applies.
std::optional<QString> notice(std::int64_t foldersImported, std::int64_t duplicatesSkipped, bool hadFailures);

// One thing that was not imported: a chosen file or folder that failed with `reason`, or `items` files and
// folders inside the chosen folder `name` (its import went on without them; `reason` is empty).
struct Failure {
    QString name;
    QString reason;
    std::int64_t items = 1;
};

// The count of items that were not imported, then one line per failure; empty for no failure.
QString failureText(const QList<Failure>& failures);

} // namespace ImportSummary
