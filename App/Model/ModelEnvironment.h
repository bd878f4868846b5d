#pragma once

#include "AutoLockTimer.h"
#include "Biometrics.h"
#include "PlatformEvents.h"
#include "QuickUnlockStore.h"
#include "UserDefaults.h"
#include "WorkQueue.h"

#include "ContentHelper.h"

#include "Keys/KeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Platform/CancellationFlag.h"
#include "Platform/HardwareKeyAgreement.h"
#include "Platform/Timestamp.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// Everything the view model takes from its surroundings. A member left empty gets its production choice
// (completed()); tests set their own: scratch folders, a software custodian, small iteration counts, a clock,
// settings on a file of their own, and the stand-ins for the events, the biometrics and the timer.
struct ModelEnvironment {
    // The application's folder (vault, previews) and the private temporary folder; empty: the user's.
    QString applicationFolder;
    QString temporaryFolder;
    // The application's folder in the user's runtime folder (in memory, the user's alone), where decrypted
    // previews go; empty: $XDG_RUNTIME_DIR/org.dovevar.Dovevar when the desktop session has one.
    QString runtimeFolder;
    // The disk-image tool; empty: the one installed beside the application.
    QString diskImageToolPath;
    // The content helper that parses every file from outside; empty: the one installed beside the
    // application. Its time limits are the production ones unless a test shortens them.
    QString contentHelperPath;
    ContentTimeLimits contentTimeLimits;
    // The device-factor custodian, made anew for each vault operation.
    std::function<std::shared_ptr<KeyCustodian>()> makeCustodian;
    // The custodian of a change of the unlock method, its secure-hardware key gated by biometrics or not.
    // Empty: the production factory's, or makeCustodian's whatever the gate when that was given.
    std::function<std::shared_ptr<KeyCustodian>(SecureEnclaveCustodian::BiometricGate)> makeGatedCustodian;
    // The secure hardware whose presence the screens show; empty: this computer's.
    std::shared_ptr<HardwareKeyAgreement> hardware;
    // Key-derivation iterations of a new vault (production: calibrated to about 0.25 s, at least 210000) and
    // of a restored one.
    std::function<std::int64_t()> creationIterations;
    std::int64_t restoreIterations = 310000;
    std::function<Timestamp()> clock;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Biometrics> biometrics;
    std::shared_ptr<QuickUnlockStore> quickUnlockStore;
    std::shared_ptr<PlatformEvents> events;
    std::shared_ptr<AutoLockTimer> autoLockTimer;
    std::shared_ptr<WorkQueue> workQueue;
    // Observes every checkpoint of the model's long work (the vault's, and content indexing's between items),
    // on the work queue. Tests raise a lock from there at a point they choose; production leaves it empty.
    CancellationFlag::Observer workCheckpoint;
    // The same for the cancel request of each long operation (see OperationTracker): tests cancel from there.
    CancellationFlag::Observer operationCheckpoint;

    // This environment with every empty member set to its production choice. Call on the main thread.
    ModelEnvironment completed() const;
};
