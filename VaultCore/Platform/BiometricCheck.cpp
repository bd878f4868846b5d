/*
 * Holds one check for the whole process behind a mutex. Callers receive a shared pointer, so a
 * check replaced by setSystem() lives until its last user drops it.
 */
#include "BiometricCheck.h"

#include <mutex>

namespace {

std::mutex& systemMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<BiometricCheck>& systemCheck() {
    static std::shared_ptr<BiometricCheck> check;
    return check;
}

} // namespace

std::shared_ptr<BiometricCheck> BiometricCheck::system() {
    std::lock_guard guard(systemMutex());
    return systemCheck();
}

void BiometricCheck::setSystem(std::shared_ptr<BiometricCheck> check) {
    std::lock_guard guard(systemMutex());
    systemCheck() = std::move(check);
}
