/*
 * Writes and clears go to both the keyring and the file, while a read reaches the file only when
 * the keyring yields nothing.
 */
#include "DurableThrottleStore.h"

std::optional<QByteArray> DurableThrottleStore::load() const {
    if (auto bytes = keychain_.load())
        return bytes;
    return file_.load();
}

void DurableThrottleStore::save(const QByteArray& bytes) {
    keychain_.save(bytes);
    file_.save(bytes);
}

void DurableThrottleStore::clear() {
    keychain_.clear();
    file_.clear();
}
