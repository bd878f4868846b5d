/*
 * Fills the gaps in a copy of the environment: a member that already holds a value passes through
 * untouched, an empty one gets its default. The order of the steps matters, because some defaults
 * are derived from members settled earlier in the same pass.
 */
#include "ModelEnvironment.h"

#include "CustodianFactory.h"
#include "FingerprintBiometrics.h"
#include "SystemPlatformEvents.h"

#include "Crypto/KeyDerivation.h"

#include <QCoreApplication>

ModelEnvironment ModelEnvironment::completed() const {
    ModelEnvironment environment = *this;
    // Has to precede the default for makeCustodian: once that is filled in, a custodian supplied
    // by the caller could not be told from the default.
    if (!environment.makeGatedCustodian) {
        if (environment.makeCustodian)
            environment.makeGatedCustodian = [make = environment.makeCustodian](auto) { return make(); };
        else
            environment.makeGatedCustodian = &CustodianFactory::makeDeviceCustodian;
    }
    if (!environment.makeCustodian)
        environment.makeCustodian = [] {
            return CustodianFactory::makeDeviceCustodian(SecureEnclaveCustodian::BiometricGate::required);
        };
    if (!environment.hardware)
        environment.hardware = HardwareKeyAgreement::system();
    // Calibration runs when creationIterations is called, not while the environment is being
    // completed.
    if (!environment.creationIterations)
        environment.creationIterations = [] { return KeyDerivation::calibratedIterations(210000, 0.25); };
    if (!environment.clock)
        environment.clock = &Timestamp::now;
    if (!environment.defaults)
        environment.defaults = UserDefaults::standard();
    if (!environment.biometrics)
        environment.biometrics = std::make_shared<FingerprintBiometrics>();
    // Takes the biometrics and defaults settled above, so replacing just those two still reaches
    // the store.
    if (!environment.quickUnlockStore)
        environment.quickUnlockStore = QuickUnlockStore::system(environment.biometrics, environment.defaults);
    if (!environment.events)
        environment.events = std::make_shared<SystemPlatformEvents>();
    if (!environment.autoLockTimer)
        environment.autoLockTimer = std::make_shared<SystemAutoLockTimer>();
    if (environment.contentHelperPath.isEmpty())
        environment.contentHelperPath =
            QCoreApplication::applicationDirPath() + QStringLiteral("/dovevar-content");
    if (!environment.workQueue)
        environment.workQueue = WorkQueue::shared();
    return environment;
}
