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
// folders inside the chosen folder `name` (its import went on without them; `reason` is empty), which
// `entries` names by their paths inside it.
struct Failure {
    QString name;
    QString reason;
    std::int64_t items = 1;
    QStringList entries = {};
};

// The count of items that were not imported, then one line per failure; empty for no failure.
QString failureText(const QList<Failure>& failures);

// A chosen file or folder that a lock kept from being imported; `kept` when it is a staged copy, which the
// next unlock imports.
struct LeftOut {
    QString name;
    bool kept = false;
};
// What a drain that a lock ended tells: its failures as failureText() puts them, then the count of what
// the lock left out and one line for each; empty when there is neither.
QString abandonedText(const QList<Failure>& failures, const QList<LeftOut>& leftOut);

// The notice once staged files that an earlier session left behind are in the vault.
QString owedImportedNotice(qsizetype count);

} // namespace ImportSummary
