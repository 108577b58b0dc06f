// libsecret's GLib headers name members "signals", which Qt's keyword macro
// would rewrite: they come first, and without it (the precompiled header has
// already brought Qt in).
#ifdef MIVO_HAVE_LIBSECRET
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

#include "platform/KeyringSecretServiceStore.h"

#include <QFile>

#include <cctype>
#include <cstring>

#include <sys/stat.h>

namespace plat {

// Takes the variable's address as it is, else the socket "bus" in the runtime folder if there is
// one. An empty answer means no bus, which answersOn() turns into false without trying to connect.
QString KeyringSecretServiceStore::sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    struct stat status
    {};
    if (::stat(socket.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return QString();
    // The path as a D-Bus address value: bytes outside the safe set escaped.
    QString escaped;
    // An unescaped comma or semicolon would end the value in a D-Bus address. A space, 0x20,
    // becomes "%20": in the pattern "%%1" the first percent sign stays and "%1" is replaced by two
    // hexadecimal digits. The cast keeps bytes above 0x7f from reaching isalnum() as negative
    // numbers, which it does not allow.
    for (const char byte : socket) {
        const auto c = static_cast<unsigned char>(byte);
        if (std::isalnum(c) || std::strchr("-_/.\\*", c))
            escaped += QLatin1Char(char(c));
        else
            escaped += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("unix:path=") + escaped;
}

// Blocks the calling thread while it asks, with up to 5000 ms for the service's reply.
bool KeyringSecretServiceStore::answers() { return answersOn(sessionBusAddress(), 5000); }

} // namespace plat

#ifndef MIVO_HAVE_LIBSECRET

namespace plat {

// In a build without libsecret the class still links, but create() gives null, so callers must
// test the pointer or ask isAvailable() first. answers() is shared by both builds and here ends in
// the false below.
std::shared_ptr<KeyringStore> KeyringSecretServiceStore::create() { return nullptr; }
bool KeyringSecretServiceStore::isAvailable() { return false; }
bool KeyringSecretServiceStore::answersOn(const QString&, int) { return false; }

} // namespace plat

#else

#include "platform/Log.h"
#include "platform/PosixError.h"

#include <functional>

namespace plat {

namespace {

// With SECRET_SCHEMA_NONE the schema's name is matched along with the attributes, so renaming it
// or an attribute would hide the items stored before. port is declared an integer, so its text
// must be a decimal number, as internetAttributes() makes it. The entry with a null name ends the
// list.
const SecretSchema* networkSchema()
{
    static const SecretSchema schema = {
        "org.gnome.keyring.NetworkPassword",
        SECRET_SCHEMA_NONE,
        {
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"object", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"authtype", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// A schema of its own keeps a search for generic items from answering internet items, and the
// other way round. Its names must stay as they are for the same reason as above.
const SecretSchema* genericSchema()
{
    static const SecretSchema schema = {
        "com.quorvex.mivo.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// The schema's protocol text of a four-character code: the URL scheme the
// code stands for; null for 0, which leaves the attribute out.
QByteArray protocolText(quint32 protocol)
{
    struct Row
    {
        quint32 code;
        const char* text;
    };
    static const Row kRows[] = {
        {keyringFourCharCode("afp "), "afp"},  {keyringFourCharCode("smb "), "smb"},
        {keyringFourCharCode("http"), "http"}, {keyringFourCharCode("htps"), "https"},
        {keyringFourCharCode("ftp "), "ftp"},  {keyringFourCharCode("ftps"), "ftps"},
        {keyringFourCharCode("ssh "), "ssh"},
    };
    if (protocol == 0)
        return QByteArray();
    for (const Row& row : kRows) {
        if (row.code == protocol)
            return QByteArray(row.text);
    }
    // A code without a row is spelled out from its highest byte down: 0x706f7020 gives p, o, p and
    // a space, which trimmed() cuts to "pop".
    QByteArray text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.append(char((protocol >> shift) & 0xff));
    return text.trimmed();
}

// The pairs to search or store by. The table lends pointers into entries, so this object must
// outlive it and entries must not change while it is in use.
struct Attributes
{
    // Owned keys and values, alive as long as the table.
    std::vector<std::pair<QByteArray, QByteArray>> entries;

    GHashTable* table() const
    {
        // The two null arguments are the functions that would free keys and values: the table owns
        // neither. The caller unrefs the table itself.
        GHashTable* result = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, nullptr);
        for (const auto& entry : entries)
            g_hash_table_insert(result, const_cast<char*>(entry.first.constData()),
                                const_cast<char*>(entry.second.constData()));
        return result;
    }
    // Whether the item's attributes hold every entry with the same value.
    bool matchedBy(GHashTable* itemAttributes) const
    {
        // Further attributes of the item are ignored, such as the schema name that libsecret adds;
        // a missing one is a mismatch.
        for (const auto& entry : entries) {
            const auto* value = static_cast<const char*>(g_hash_table_lookup(itemAttributes, entry.first.constData()));
            if (!value || entry.second != value)
                return false;
        }
        return true;
    }
};

// The search before an add leaves the protocol out, because a search can ask for a value but not
// for an attribute's absence: items of any protocol come back and protocolTest() picks. For
// protocol 0 the attribute is left out either way.
Attributes internetAttributes(const KeyringInternetKey& key, bool withProtocol)
{
    Attributes attributes;
    attributes.entries = {
        {"server", key.server.toUtf8()},
        {"user", key.account.toUtf8()},
        {"object", key.path.toUtf8()},
        {"port", QByteArray::number(key.port)},
    };
    const QByteArray protocol = protocolText(key.protocol);
    if (withProtocol && !protocol.isEmpty())
        attributes.entries.emplace_back("protocol", protocol);
    return attributes;
}

Attributes genericAttributes(const KeyringGenericKey& key)
{
    Attributes attributes;
    attributes.entries = {{"service", key.service.toUtf8()}, {"account", key.account.toUtf8()}};
    return attributes;
}

// Takes over the error and frees it, so the caller must not touch it again. error may be null when
// there is no reason to log. The answer is errSecIO in either case, which lets callers return it
// directly.
qint32 failure(const char* what, GError* error)
{
    MIV_LOG_WARN(
        QStringLiteral("Secret Service: %1 failed: %2")
            .arg(QString::fromLatin1(what), error ? QString::fromUtf8(error->message) : QStringLiteral("no answer")));
    if (error)
        g_error_free(error);
    return osstatus::errSecIO;
}

// Owns a search result: each item's reference and the list itself go on every way out of
// findItem(). A null list is an empty one.
struct ItemList
{
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The first item the search answers whose attributes are exactly these
// (an item without a protocol attribute has protocol 0); exactProtocol
// compares the protocol too, else only where the key has one.
qint32 findItem(const SecretSchema* schema, const Attributes& search, const std::function<bool(GHashTable*)>& accept,
                bool loadSecret, const std::function<qint32(SecretItem*)>& use)
{
    GError* error = nullptr;
    GHashTable* table = search.table();
    ItemList list;
    // All matches are asked for, since accept may refuse the first. Unlocking may bring up a
    // prompt and hold the call until it is answered. Secrets are fetched only for callers that
    // read them.
    const int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (loadSecret ? SECRET_SEARCH_LOAD_SECRETS : 0);
    list.items = secret_service_search_sync(nullptr, schema, table, SecretSearchFlags(flags), nullptr, &error);
    g_hash_table_unref(table);
    if (error)
        return failure("search", error);
    for (GList* node = list.items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        // This is a reference of our own and may be null; it is given back before use runs.
        GHashTable* attributes = secret_item_get_attributes(item);
        const bool accepted = attributes && search.matchedBy(attributes) && accept(attributes);
        if (attributes)
            g_hash_table_unref(attributes);
        // The first accepted item ends the search, and the status of use becomes that of the whole
        // call. The list is still alive while use runs; an item kept for longer would need its own
        // reference.
        if (accepted)
            return use(item);
    }
    return osstatus::errSecItemNotFound;
}

// Needs an item found with loadSecret set: the value is null when no secret was loaded, for
// instance because the item stayed locked.
qint32 readSecret(SecretItem* item, QByteArray* password)
{
    SecretValue* value = secret_item_get_secret(item);
    if (!value)
        return failure("reading a secret", nullptr);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, so a secret with zero bytes in it comes back whole, and before the unref,
    // which may free the bytes.
    if (password)
        *password = QByteArray(bytes, qsizetype(length));
    secret_value_unref(value);
    return osstatus::errSecSuccess;
}

// Changes the secret alone; the item's attributes and label stay.
qint32 setSecret(SecretItem* item, const QByteArray& password)
{
    GError* error = nullptr;
    SecretValue* value = secret_value_new(password.constData(), password.size(), "application/octet-stream");
    const gboolean done = secret_item_set_secret_sync(item, value, nullptr, &error);
    secret_value_unref(value);
    return done ? osstatus::errSecSuccess : failure("changing a secret", error);
}

qint32 deleteItem(SecretItem* item)
{
    GError* error = nullptr;
    return secret_item_delete_sync(item, nullptr, &error) ? osstatus::errSecSuccess
                                                          : failure("deleting an item", error);
}

// libsecret updates an item with matching attributes instead of refusing, so the add calls must
// look for a duplicate first. The label is for display and plays no part in a search.
qint32 store(const SecretSchema* schema, const Attributes& attributes, const QString& label, const QByteArray& password)
{
    GError* error = nullptr;
    GHashTable* table = attributes.table();
    SecretValue* value = secret_value_new(password.constData(), password.size(), "application/octet-stream");
    const gboolean done = secret_password_storev_binary_sync(schema, table, SECRET_COLLECTION_DEFAULT,
                                                             label.toUtf8().constData(), value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(table);
    return done ? osstatus::errSecSuccess : failure("storing an item", error);
}

// An item matches a key of protocol 0 whatever its protocol.
std::function<bool(GHashTable*)> protocolTest(const KeyringInternetKey& key, bool anyWhenZero)
{
    // Next to an https item, a find with protocol 0 passes anyWhenZero and accepts it, while an
    // add with protocol 0 takes only an item whose protocol is missing or empty and so sees no
    // duplicate. A key that has a protocol needs the same text in both cases.
    const QByteArray wanted = protocolText(key.protocol);
    // wanted is captured by value because the test outlives this call.
    return [wanted, anyWhenZero](GHashTable* attributes) {
        if (wanted.isEmpty() && anyWhenZero)
            return true;
        const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, "protocol"));
        return wanted.isEmpty() ? (!value || !*value) : (value && wanted == value);
    };
}

// For generic items, where search.matchedBy() has already compared all there is.
const auto kAnyItem = [](GHashTable*) { return true; };

// Holds no state: each call searches afresh and blocks until the service answers. Find, modify and
// delete differ in the action they give findItem() for the first accepted item. The adds turn this
// round: there a found item is the failure, and store() follows only when none was found.
class SecretServiceStore : public KeyringStore
{
public:
    qint32 findInternetPassword(const KeyringInternetKey& key, QByteArray* password) override
    {
        return findItem(networkSchema(), internetAttributes(key, true), protocolTest(key, true), true,
                        [password](SecretItem* item) { return readSecret(item, password); });
    }
    qint32 addInternetPassword(const KeyringInternetKey& key, const QByteArray& password) override
    {
        const qint32 found = findItem(networkSchema(), internetAttributes(key, false), protocolTest(key, false), false,
                                      [](SecretItem*) { return osstatus::errSecDuplicateItem; });
        // Only errSecItemNotFound lets the store go ahead. A failed search ends here too, as it
        // leaves open whether the item exists.
        if (found != osstatus::errSecItemNotFound)
            return found;
        // The protocol left out of the search is stored with the item. arg() with several
        // arguments fills the places in one pass, so a "%2" inside an account stays text. Account
        // ann, server host and path /a give the label "ann@host/a".
        return store(networkSchema(), internetAttributes(key, true),
                     QStringLiteral("%1@%2%3").arg(key.account, key.server, key.path), password);
    }
    qint32 modifyInternetPassword(const KeyringInternetKey& key, const QByteArray& password) override
    {
        return findItem(networkSchema(), internetAttributes(key, true), protocolTest(key, true), false,
                        [&password](SecretItem* item) { return setSecret(item, password); });
    }
    qint32 deleteInternetPassword(const KeyringInternetKey& key) override
    {
        // One call deletes one item, even if a key of protocol 0 fits several.
        return findItem(networkSchema(), internetAttributes(key, true), protocolTest(key, true), false, &deleteItem);
    }

    qint32 findGenericPassword(const KeyringGenericKey& key, QByteArray* password) override
    {
        return findItem(genericSchema(), genericAttributes(key), kAnyItem, true,
                        [password](SecretItem* item) { return readSecret(item, password); });
    }
    qint32 addGenericPassword(const KeyringGenericKey& key, const QByteArray& password) override
    {
        // Without a protocol to leave open, the same attributes serve the search and the store.
        const qint32 found = findItem(genericSchema(), genericAttributes(key), kAnyItem, false,
                                      [](SecretItem*) { return osstatus::errSecDuplicateItem; });
        if (found != osstatus::errSecItemNotFound)
            return found;
        return store(genericSchema(), genericAttributes(key), QStringLiteral("%1 @ %2").arg(key.service, key.account),
                     password);
    }
    qint32 modifyGenericPassword(const KeyringGenericKey& key, const QByteArray& password) override
    {
        return findItem(genericSchema(), genericAttributes(key), kAnyItem, false,
                        [&password](SecretItem* item) { return setSecret(item, password); });
    }
    qint32 deleteGenericPassword(const KeyringGenericKey& key) override
    {
        return findItem(genericSchema(), genericAttributes(key), kAnyItem, false, &deleteItem);
    }

    QString location() const override { return QStringLiteral("Secret Service (default collection)"); }
};

} // namespace

// Does not contact the service, so a pointer here does not mean that one is running; answers()
// finds that out.
std::shared_ptr<KeyringStore> KeyringSecretServiceStore::create() { return std::make_shared<SecretServiceStore>(); }
bool KeyringSecretServiceStore::isAvailable() { return true; }

// timeoutMs limits the property call below, not the connecting before it.
bool KeyringSecretServiceStore::answersOn(const QString& address, int timeoutMs)
{
    if (address.isEmpty())
        return false;
    // A connection of its own: the probe neither makes nor keeps the
    // process's shared session connection, which libsecret opens later.
    GError* error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.toUtf8().constData(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!bus) {
        MIV_LOG_INFO(QStringLiteral("No session bus for the Secret Service: %1")
                         .arg(error ? QString::fromUtf8(error->message) : QString()));
        if (error)
            g_error_free(error);
        return false;
    }
    // Any Secret Service has its collections; a name that only pings back
    // is none.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    // What the collections are does not matter, only that a reply of type (v) came. An error
    // reply, a timeout or another type leaves reply null and sets error. As the call has no flags,
    // the bus may start the service to answer it.
    const bool answered = reply != nullptr;
    if (reply)
        g_variant_unref(reply);
    if (error) {
        MIV_LOG_INFO(
            QStringLiteral("No Secret Service answers on the session bus: %1").arg(QString::fromUtf8(error->message)));
        g_error_free(error);
    }
    // The result is settled by now, so an error in closing is not asked for.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return answered;
}

} // namespace plat

#endif
