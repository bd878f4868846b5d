#include "SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace {

const char* const serviceAttribute = "service";
const char* const accountAttribute = "account";

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "org.dovevar.Dovevar.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueDeleter>;

// Owns a GError and turns it into the status the keyring's callers act on.
struct Error {
    GError* error = nullptr;
    ~Error() { g_clear_error(&error); }
    int status() const {
        // A locked collection whose unlock prompt could not be shown or was dismissed.
        if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
            return KeychainStatus::interactionNotAllowed;
        // No session bus, no Secret Service on it, no default collection: the keyring is not available here.
        return KeychainStatus::notAvailable;
    }
};

Attributes matching(const KeychainQuery& query) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(table.get(), const_cast<char*>(serviceAttribute),
                        g_strdup(query.service.toUtf8().constData()));
    g_hash_table_insert(table.get(), const_cast<char*>(accountAttribute),
                        g_strdup(query.account.toUtf8().constData()));
    return table;
}

QByteArray label(const KeychainQuery& query) {
    return QStringLiteral("%1 (%2)").arg(query.service, query.account).toUtf8();
}

// Whether an item matches: 1 yes, 0 no, or a negative error status.
int exists(const KeychainQuery& query) {
    Error error;
    Attributes attributes = matching(query);
    Value value(secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, &error.error));
    if (error.error)
        return error.status();
    return value ? 1 : 0;
}

// Stores under exactly the service and account, so that it replaces the matching item if there is one.
int store(const KeychainQuery& query, const SecureBytes& data) {
    Error error;
    Attributes attributes = matching(query);
    // libsecret copies the bytes into its own wiped memory.
    Value value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                 static_cast<gssize>(data.size()), "application/octet-stream"));
    const gboolean ok =
        secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label(query).constData(), value.get(), nullptr, &error.error);
    if (!ok || error.error)
        return error.error ? error.status() : KeychainStatus::notAvailable;
    return KeychainStatus::success;
}

} // namespace

std::shared_ptr<Keychain> Keychain::system() {
    static const std::shared_ptr<Keychain> keychain = std::make_shared<SecretServiceKeychain>();
    return keychain;
}

int SecretServiceKeychain::add(const KeychainQuery& query, const SecureBytes& data, KeychainAccessibility) {
    if (!query.useDataProtectionKeychain)
        return KeychainStatus::notAvailable;
    // The Secret Service would silently replace an item with the same attributes; an add must not.
    const int found = exists(query);
    if (found < 0)
        return found;
    if (found)
        return KeychainStatus::duplicateItem;
    return store(query, data);
}

int SecretServiceKeychain::update(const KeychainQuery& query, const SecureBytes& data) {
    if (!query.useDataProtectionKeychain)
        return KeychainStatus::notAvailable;
    const int found = exists(query);
    if (found < 0)
        return found;
    if (!found)
        return KeychainStatus::itemNotFound;
    return store(query, data);
}

int SecretServiceKeychain::copyMatching(const KeychainQuery& query, SecureBytes& data) {
    if (!query.useDataProtectionKeychain)
        return KeychainStatus::notAvailable;
    Error error;
    Attributes attributes = matching(query);
    Value value(secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, &error.error));
    if (error.error)
        return error.status();
    if (!value)
        return KeychainStatus::itemNotFound;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    data = SecureBytes(reinterpret_cast<const std::uint8_t*>(bytes), length);
    return KeychainStatus::success;
}

int SecretServiceKeychain::remove(const KeychainQuery& query) {
    if (!query.useDataProtectionKeychain)
        return KeychainStatus::notAvailable;
    Error error;
    Attributes attributes = matching(query);
    const gboolean removed = secret_password_clearv_sync(schema(), attributes.get(), nullptr, &error.error);
    if (error.error)
        return error.status();
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}
