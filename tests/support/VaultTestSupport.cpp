/*
 * Builds the vault that tests work on and the small lookups with which they compare its records.
 * The fixture wires simulated hardware, a custodian and a movable clock into one environment, and
 * every vault it creates or opens shares them. A test normally creates the vault first, since
 * opening expects the folder to be there, and may then reopen it to see what was stored.
 */
#include "VaultTestSupport.h"

#include "Keys/FileThrottleStore.h"
#include "Keys/UnlockThrottle.h"
#include "Platform/HardwareKeyAgreement.h"

#include <QDir>

VaultFixture::VaultFixture()
    : hardware(std::make_shared<SimulatedHardwareKeyAgreement>()),
      custodian(std::make_shared<SecureEnclaveCustodian>(SecureEnclaveCustodian::BiometricGate::required,
                                                         hardware)),
      clockSeconds(std::make_shared<double>(760'000'000.0)) {
    environment.temporaryFolder = scratch.filePath(u"tmp"_qs);
    QDir().mkpath(environment.temporaryFolder);
    // The lambda holds its own reference to the shared seconds, so copies of the environment also
    // follow advance().
    environment.clock = [c = clockSeconds] { return Timestamp::fromReferenceSeconds(*c); };
}

std::unique_ptr<Vault> VaultFixture::create(RecoveryMode mode, const VaultConfiguration& configuration) {
    return Vault::create(root(), passphrase, custodian, configuration, iterations, mode, environment);
}

std::unique_ptr<Vault> VaultFixture::open() const {
    return Vault::open(root(), custodian, environment);
}

// Builds a new Vault object over the same folder, so nothing held in an earlier object's memory
// carries over.
std::unique_ptr<Vault> VaultFixture::reopen() const {
    auto vault = open();
    vault->unlock(passphrase, std::nullopt, u"Unlock your vault"_qs);
    return vault;
}

void VaultFixture::cancelPrompts(bool cancel) const {
    // Wrapping the code in an optional gives both branches a common type; false takes the set
    // answer away.
    hardware->setPromptAnswer(cancel ? std::optional(AuthenticationErrorCode::userCancel) : std::nullopt);
}

std::int64_t VaultFixture::failedAttempts() const {
    // Reads the file through a store of its own, so the count is what reached the disk.
    const auto stored = FileThrottleStore(inRoot(u"security.json"_qs)).load();
    if (!stored)
        return 0;
    const auto state = UnlockThrottle::State::decode(*stored);
    return state ? state->failedAttempts : -1;
}

// Keeps order and duplicates, so a comparison checks both.
QStringList names(const QList<VaultItem>& items) {
    QStringList out;
    for (const VaultItem& item : items)
        out.append(item.originalName);
    return out;
}

QStringList names(const QList<VaultFolder>& folders) {
    QStringList out;
    for (const VaultFolder& folder : folders)
        out.append(folder.name);
    return out;
}

QStringList ids(const QList<VaultItem>& items) {
    QStringList out;
    for (const VaultItem& item : items)
        out.append(item.id);
    return out;
}

QStringList ids(const QList<VaultFolder>& folders) {
    QStringList out;
    for (const VaultFolder& folder : folders)
        out.append(folder.id);
    return out;
}

VaultItem itemWithId(const QString& id) {
    VaultItem item;
    item.id = id;
    return item;
}

VaultFolder folderWithId(const QString& id) {
    VaultFolder folder;
    folder.id = id;
    return folder;
}

VaultItem storedItem(const Vault& vault, const QString& id) {
    // Live items are searched before the trash, and the first match is returned as a copy.
    for (const QList<VaultItem>& list : {vault.items(), vault.trashedItems()})
        for (const VaultItem& item : list)
            if (item.id == id)
                return item;
    return {};
}

VaultFolder storedFolder(const Vault& vault, const QString& id) {
    const QList<VaultFolder> path = vault.folderPath(id);
    // The path's last entry is taken as the folder; an empty path must be caught first, as
    // constLast() needs an element.
    return path.isEmpty() ? VaultFolder() : path.constLast();
}
