#pragma once

#include "Keys/KeyCustodian.h"

#include <map>
#include <mutex>
#include <optional>

// Keeps device factors in a plain JSON file (tag to Base64 factor), or in memory only when it has no file. It
// protects nothing and serves only the self-test and the test mode.
class SoftwareKeyCustodian : public KeyCustodian {
public:
    // Loads the file; a missing, unreadable or malformed file gives an empty store.
    explicit SoftwareKeyCustodian(std::optional<QString> storePath = std::nullopt);

    bool isHardwareBacked() const override { return false; }
    QByteArray enroll() override;
    SecureBytes deviceFactor(const QByteArray& enrollment, const QString& reason,
                             const std::optional<AuthenticationContext>& context) override;
    void discard(const QByteArray& enrollment) override;

private:
    void persist();

    const std::optional<QString> storePath_;
    std::map<QString, SecureBytes> store_;
    std::mutex mutex_;
};
