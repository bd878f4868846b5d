#include "VaultViewModel.h"

#include "Platform/FileOps.h"

QFuture<std::optional<QString>> VaultViewModel::temporaryFile(const VaultItem& item) {
    auto copied = std::make_shared<QPromise<std::optional<QString>>>();
    copied->start();
    const auto answer = [copied](std::optional<QString> path) {
        copied->addResult(std::move(path));
        copied->finish();
    };
    if (!vault_) {
        answer(std::nullopt);
        return copied->future();
    }
    scheduleAutoLock();
    QString folder;
    try {
        folder = locations_.previewFolder();
    } catch (const std::exception&) {
        present(std::current_exception());
        answer(std::nullopt);
        return copied->future();
    }
    runVaultWork([vault = vault_, item, folder] { return vault->decryptToTemporaryFile(item, folder); },
                 [answer](const QString& path) { answer(path); },
                 [this, answer](const std::exception_ptr& error) {
                     present(error);
                     answer(std::nullopt);
                 },
                 // Decrypted after the vault was locked: the copy must not outlive the lock.
                 [answer](QString& path) {
                     FileOps::remove(path);
                     answer(std::nullopt);
                 });
    return copied->future();
}
