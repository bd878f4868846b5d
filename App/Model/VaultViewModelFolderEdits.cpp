/*
 * Runs changes to folders as library edits, each job holding its own copies of the vault pointer
 * and the arguments. Four of the methods hand on the edit's future unchanged, and its type follows
 * from what the job returns. Putting folders back needs a promise of its own, because its job
 * returns the failures while the caller is answered with a bool.
 */
#include "ErrorDescription.h"
#include "VaultViewModel.h"

QFuture<std::optional<VaultFolder>> VaultViewModel::createFolder(const QString& name,
                                                                 const std::optional<QString>& parentId) {
    return runLibraryEdit([vault = vault_, name, parentId] { return vault->createFolder(name, parentId); });
}

QFuture<bool> VaultViewModel::renameFolder(const VaultFolder& folder, const QString& name) {
    return runLibraryEdit([vault = vault_, folder, name] { vault->renameFolder(folder, name); });
}

QFuture<bool> VaultViewModel::moveFolder(const VaultFolder& folder,
                                         const std::optional<QString>& destinationId) {
    return runLibraryEdit(
        [vault = vault_, folder, destinationId] { vault->moveFolder(folder, destinationId); });
}

QFuture<bool> VaultViewModel::trashFolder(const VaultFolder& folder) {
    return runLibraryEdit([vault = vault_, folder] { vault->trashFolder(folder); });
}

QFuture<bool> VaultViewModel::putBackFolders(const QList<VaultFolder>& folders) {
    // One error text holds one failure; so that none is lost, the job carries on past a failed folder and
    // the failures are reported together.
    QFuture<std::optional<QStringList>> edit = runLibraryEdit([vault = vault_, folders] {
        QStringList failures;
        for (const VaultFolder& folder : folders) {
            try {
                vault->restoreFolder(folder);
            } catch (...) {
                failures.append(errorDescription(std::current_exception()));
            }
        }
        return failures;
    });
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    continueOnMainThread(edit, this, [this, promise](QFuture<std::optional<QStringList>> finished) {
        const std::optional<QStringList> failures = finished.result();
        if (failures && !failures->isEmpty())
            setErrorMessage(failures->join(u'\n'));
        // True only when the job delivered a list and that list is empty. If the second of three
        // folders fails, the first and third are restored all the same and the answer is false, so
        // false does not mean that nothing changed.
        promise->addResult(failures && failures->isEmpty());
        promise->finish();
    });
    return promise->future();
}
