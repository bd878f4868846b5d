#pragma once

#include <QString>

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

    bool operator==(const AuthenticationContext&) const = default;
};
