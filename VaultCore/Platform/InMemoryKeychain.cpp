/*
 * Keeps keyring items in two maps, one for each kind of keyring, and lets a test dictate the
 * status of a call. The four keyring operations lock the mutex, ask scripted() first and touch the
 * items only when it has no answer; either way they finish through record(), which logs the call
 * and passes its status back. The members meant for the test work on the same state under the same
 * mutex, but they are neither scripted nor logged.
 */
#include "InMemoryKeychain.h"

namespace {
int index(InMemoryKeychain::Kind kind) {
    return kind == InMemoryKeychain::Kind::dataProtection ? 0 : 1;
}
} // namespace

// The caller must hold mutex_, since this consumes a queued answer. With 5 queued and 7 standing,
// the first call gets 5 and later ones 7. A queued 0 is an answer like any other and keeps the
// call from the items, whereas a standing 0 counts as none.
std::optional<int> InMemoryKeychain::scripted(Operation operation, Kind kind) {
    const auto key = std::make_pair(operation, kind);
    // A queue that has run dry stays in the map, so finding the entry is not enough.
    if (auto queued = once_.find(key); queued != once_.end() && !queued->second.empty()) {
        const int status = queued->second.front();
        queued->second.pop_front();
        return status;
    }
    if (auto standing = standing_.find(key); standing != standing_.end() && standing->second != 0)
        return standing->second;
    return std::nullopt;
}

// The caller must hold mutex_. Returning the status lets each exit of an operation log and answer
// in one statement.
int InMemoryKeychain::record(Operation operation, const KeychainQuery& query, int status) {
    calls_.push_back({operation, kindOf(query), query.service, query.account, status});
    return status;
}

int InMemoryKeychain::add(const KeychainQuery& query, const SecureBytes& data,
                          KeychainAccessibility accessibility) {
    std::lock_guard guard(mutex_);
    if (auto status = scripted(Operation::add, kindOf(query)))
        return record(Operation::add, query, *status);
    auto& items = items_[index(kindOf(query))];
    const Key key{query.service, query.account};
    // The item already there keeps both its data and its accessibility.
    if (items.contains(key))
        return record(Operation::add, query, KeychainStatus::duplicateItem);
    items.emplace(key, Item{data, accessibility});
    return record(Operation::add, query, KeychainStatus::success);
}

int InMemoryKeychain::update(const KeychainQuery& query, const SecureBytes& data) {
    std::lock_guard guard(mutex_);
    if (auto status = scripted(Operation::update, kindOf(query)))
        return record(Operation::update, query, *status);
    auto& items = items_[index(kindOf(query))];
    auto found = items.find({query.service, query.account});
    if (found == items.end())
        return record(Operation::update, query, KeychainStatus::itemNotFound);
    // Only the data changes; the accessibility given when the item was stored stays.
    found->second.data = data;
    return record(Operation::update, query, KeychainStatus::success);
}

// Writes to data only on success; after a scripted status or a missing item the caller's buffer is
// as it was.
int InMemoryKeychain::copyMatching(const KeychainQuery& query, SecureBytes& data) {
    std::lock_guard guard(mutex_);
    if (auto status = scripted(Operation::copyMatching, kindOf(query)))
        return record(Operation::copyMatching, query, *status);
    const auto& items = items_[index(kindOf(query))];
    auto found = items.find({query.service, query.account});
    if (found == items.end())
        return record(Operation::copyMatching, query, KeychainStatus::itemNotFound);
    data = found->second.data;
    return record(Operation::copyMatching, query, KeychainStatus::success);
}

int InMemoryKeychain::remove(const KeychainQuery& query) {
    std::lock_guard guard(mutex_);
    if (auto status = scripted(Operation::remove, kindOf(query)))
        return record(Operation::remove, query, *status);
    auto& items = items_[index(kindOf(query))];
    // erase() returns how many items it removed, which is 0 or 1 here because keys are unique.
    if (items.erase({query.service, query.account}) == 0)
        return record(Operation::remove, query, KeychainStatus::itemNotFound);
    return record(Operation::remove, query, KeychainStatus::success);
}

void InMemoryKeychain::answer(Operation operation, Kind kind, int status) {
    std::lock_guard guard(mutex_);
    // Replaces an earlier standing status for the same operation and keyring; answers still queued
    // are used up first.
    standing_[{operation, kind}] = status;
}

void InMemoryKeychain::answerOnce(Operation operation, Kind kind, int status) {
    std::lock_guard guard(mutex_);
    // Answers add up in order: queueing 5 and then 6 makes the next two such calls return 5 and 6.
    once_[{operation, kind}].push_back(status);
}

void InMemoryKeychain::insert(Kind kind, const QString& service, const QString& account,
                              const SecureBytes& data, KeychainAccessibility accessibility) {
    std::lock_guard guard(mutex_);
    // Unlike add(), this overwrites an existing item, accessibility included.
    items_[index(kind)].insert_or_assign({service, account}, Item{data, accessibility});
}

std::optional<SecureBytes> InMemoryKeychain::item(Kind kind, const QString& service,
                                                  const QString& account) const {
    std::lock_guard guard(mutex_);
    const auto& items = items_[index(kind)];
    auto found = items.find({service, account});
    if (found == items.end())
        return std::nullopt;
    // Returned by value, so the caller holds no reference into the map once the lock is released.
    return found->second.data;
}

std::optional<KeychainAccessibility> InMemoryKeychain::accessibility(Kind kind, const QString& service,
                                                                     const QString& account) const {
    std::lock_guard guard(mutex_);
    const auto& items = items_[index(kind)];
    auto found = items.find({service, account});
    if (found == items.end())
        return std::nullopt;
    return found->second.accessibility;
}

int InMemoryKeychain::itemCount(Kind kind) const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(items_[index(kind)].size());
}

std::vector<InMemoryKeychain::Call> InMemoryKeychain::calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
}

void InMemoryKeychain::clearCalls() {
    std::lock_guard guard(mutex_);
    // Empties the log only; items and scripted answers remain in force.
    calls_.clear();
}
