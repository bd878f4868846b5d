#pragma once

#include "AuthenticationContext.h"

#include <memory>
#include <optional>

// A biometric check that secure hardware runs before it uses a key made with the biometry flag, where the
// hardware itself cannot bind a key to the enrolled fingers: the check then gates this application only. It
// runs on the calling thread (never the main thread: it waits for the user) and returns when answered.
class BiometricCheck {
public:
    virtual ~BiometricCheck() = default;

    // A reader answers and has a finger (or the like) of this user enrolled. Never prompts.
    virtual bool isAvailable() = 0;
    // Asks the user, telling them the context's reason. Nothing when they passed; otherwise the
    // AuthenticationErrorCode of the failure (authenticationFailed, systemCancel, biometryNotAvailable, ...).
    virtual std::optional<int> verify(const AuthenticationContext& context) = 0;

    // The application's check, which the system's secure hardware uses; none until the application installs
    // one, before it first uses that hardware.
    static std::shared_ptr<BiometricCheck> system();
    static void setSystem(std::shared_ptr<BiometricCheck> check);
};
