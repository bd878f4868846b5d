/*
 * Moves a mixed selection of items and folders to one destination in a single library edit and
 * answers with how many entries moved. The job catches each failed move itself, so its outcome
 * still carries the count of those that succeeded. A continuation on the main thread then shows
 * the collected failures before it answers the promise.
 */
#include "ErrorDescription.h"
#include "VaultViewModel.h"

#include <QCoreApplication>

namespace {

struct MoveOutcome {
    qsizetype moved = 0;
    QStringList failures;
};

} // namespace

QFuture<qsizetype> VaultViewModel::moveEntries(const QList<VaultItem>& items,
                                               const QList<VaultFolder>& folders,
                                               const std::optional<QString>& destinationId) {
    // One job and one refresh for the whole drop. One error text holds one failure; so that the user learns
    // everything that stayed, the job carries on past a failure and the failures are reported together.
    QFuture<std::optional<MoveOutcome>> edit =
        runLibraryEdit([vault = vault_, items, folders, destinationId] {
            MoveOutcome outcome;
            if (!items.isEmpty()) {
                try {
                    // The items go in one call and count together or not at all, while each folder
                    // counts alone: with three items moved and one of two folders failing, moved
                    // ends at 3 + 1 = 4.
                    vault->moveItems(items, destinationId);
                    outcome.moved += items.size();
                } catch (...) {
                    outcome.failures.append(errorDescription(std::current_exception()));
                }
            }
            for (const VaultFolder& folder : folders) {
                try {
                    vault->moveFolder(folder, destinationId);
                    ++outcome.moved;
                } catch (...) {
                    // Both arguments are filled in one pass, so a %2 inside a folder's name stays
                    // as it is.
                    outcome.failures.append(
                        QCoreApplication::translate("VaultViewModel", "“%1” was not moved: %2")
                            .arg(folder.name, errorDescription(std::current_exception())));
                }
            }
            return outcome;
        });
    auto promise = std::make_shared<QPromise<qsizetype>>();
    promise->start();
    continueOnMainThread(edit, this, [this, promise](QFuture<std::optional<MoveOutcome>> finished) {
        const std::optional<MoveOutcome> outcome = finished.result();
        if (outcome && !outcome->failures.isEmpty())
            setErrorMessage(outcome->failures.join(u'\n'));
        promise->addResult(outcome ? outcome->moved : 0);
        promise->finish();
    });
    return promise->future();
}
