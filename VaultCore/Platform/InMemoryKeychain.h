#pragma once

#include "Keychain.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// A keyring held in memory, with both a data-protection and a legacy keyring, that can be told to answer any
// status for any call. It stands in for the Secret Service wherever a test needs the keyring to misbehave.
class InMemoryKeychain : public Keychain {
public:
    enum class Operation { add, update, copyMatching, remove };
    enum class Kind { dataProtection, legacy };

    struct Call {
        Operation operation;
        Kind kind;
        QString service;
        QString account;
        int status;
    };

    int add(const KeychainQuery& query, const SecureBytes& data,
            KeychainAccessibility accessibility) override;
    int update(const KeychainQuery& query, const SecureBytes& data) override;
    int copyMatching(const KeychainQuery& query, SecureBytes& data) override;
    int remove(const KeychainQuery& query) override;

    // Every later call of `operation` on that keyring answers `status` without touching any item (a status of
    // 0 lets the call run normally again).
    void answer(Operation operation, Kind kind, int status);
    // Only the next such call answers `status`; queued answers come before a standing one.
    void answerOnce(Operation operation, Kind kind, int status);

    // Puts an item in place directly, as another program or an older version would have left it.
    void insert(Kind kind, const QString& service, const QString& account, const SecureBytes& data,
                KeychainAccessibility accessibility = KeychainAccessibility::whenUnlockedThisDeviceOnly);
    std::optional<SecureBytes> item(Kind kind, const QString& service, const QString& account) const;
    std::optional<KeychainAccessibility> accessibility(Kind kind, const QString& service,
                                                       const QString& account) const;
    int itemCount(Kind kind) const;

    std::vector<Call> calls() const;
    void clearCalls();

private:
    struct Item {
        SecureBytes data;
        KeychainAccessibility accessibility;
    };
    using Key = std::pair<QString, QString>;

    static Kind kindOf(const KeychainQuery& query) {
        return query.useDataProtectionKeychain ? Kind::dataProtection : Kind::legacy;
    }
    std::optional<int> scripted(Operation operation, Kind kind);
    int record(Operation operation, const KeychainQuery& query, int status);

    mutable std::mutex mutex_;
    std::map<Key, Item> items_[2];
    std::map<std::pair<Operation, Kind>, int> standing_;
    std::map<std::pair<Operation, Kind>, std::deque<int>> once_;
    std::vector<Call> calls_;
};
