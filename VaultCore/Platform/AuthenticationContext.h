#pragma once

#include "CancellationFlag.h"

#include <QString>

#include <memory>
#include <optional>

// What a biometric prompt shows and how long a recent approval may be reused. A caller that has one passes it
// through to the custodian unchanged; a custodian that has none makes its own.
struct AuthenticationContext {
    // The text of the prompt.
    QString reason;
    // The title of the prompt's password-fallback button; none keeps the system's own, empty hides the
    // button.
    std::optional<QString> fallbackTitle;
    // Seconds for which an approval given earlier satisfies the prompt again; 0 asks every time.
    double reuseDuration = 0;
    // The stop flag of the work that asks (none: never stopped). Once it is raised (the vault locks), a
    // prompt still waiting for the user ends at once as cancelled by the application, and none is started.
    std::shared_ptr<const CancellationFlag> stop;

    // The context a custodian makes for a bare reason: no password-fallback button (the passphrase is the
    // fallback, not the login password), every use asked for.
    static AuthenticationContext forReason(const QString& reason) { return {reason, QString(), 0, nullptr}; }

    bool operator==(const AuthenticationContext&) const = default;
};
