#include "SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

namespace {

const char* const serviceAttribute = "service";
const char* const accountAttribute = "account";
const char* const accessibleAttribute = "accessible";

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "org.dovevar.Dovevar.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {accessibleAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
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

QByteArray accessibilityName(KeychainAccessibility accessibility) {
    return accessibility == KeychainAccessibility::afterFirstUnlockThisDeviceOnly
               ? QByteArrayLiteral("afterFirstUnlockThisDeviceOnly")
               : QByteArrayLiteral("whenUnlockedThisDeviceOnly");
}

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

// The accessibility noted on the matching item: nullopt when there is none, or an error status.
std::optional<QByteArray> existingAccessibility(const KeychainQuery& query, int& status) {
    Error error;
    Attributes attributes = matching(query);
    GList* found =
        secret_password_searchv_sync(schema(), attributes.get(), SECRET_SEARCH_NONE, nullptr, &error.error);
    if (error.error) {
        status = error.status();
        return std::nullopt;
    }
    status = KeychainStatus::success;
    if (!found)
        return std::nullopt;
    QByteArray accessible = accessibilityName(KeychainAccessibility::whenUnlockedThisDeviceOnly);
    Attributes itemAttributes(secret_retrievable_get_attributes(SECRET_RETRIEVABLE(found->data)));
    if (itemAttributes) {
        if (auto* value =
                static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), accessibleAttribute)))
            accessible = QByteArray(value);
    }
    g_list_free_full(found, g_object_unref);
    return accessible;
}

int store(const KeychainQuery& query, const SecureBytes& data, const QByteArray& accessible) {
    Error error;
    Attributes attributes = matching(query);
    g_hash_table_insert(attributes.get(), const_cast<char*>(accessibleAttribute),
                        g_strdup(accessible.constData()));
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

int SecretServiceKeychain::add(const KeychainQuery& query, const SecureBytes& data,
                               KeychainAccessibility accessibility) {
    if (!query.useDataProtectionKeychain)
        return KeychainStatus::notAvailable;
    // The Secret Service would silently replace an item with the same attributes; an add must not.
    int status = 0;
    if (existingAccessibility(query, status))
        return KeychainStatus::duplicateItem;
    if (status != KeychainStatus::success)
        return status;
    return store(query, data, accessibilityName(accessibility));
}

int SecretServiceKeychain::update(const KeychainQuery& query, const SecureBytes& data) {
    if (!query.useDataProtectionKeychain)
        return KeychainStatus::notAvailable;
    int status = 0;
    const auto accessible = existingAccessibility(query, status);
    if (status != KeychainStatus::success)
        return status;
    if (!accessible)
        return KeychainStatus::itemNotFound;
    return store(query, data, *accessible);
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
