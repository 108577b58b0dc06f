/*
 * Fills service records from URLs or archives and turns them back into connection URLs, network
 * places and archives. initServiceData() is the shared way in, for new records and decoded ones
 * alike. toURL() is the shared way out: equality, hash, display text, keyring lookup and archiving
 * all start from the URL it builds. The fields sit behind the record's mutex, and work on the
 * finished URL, the keyring or a place happens after the lock is released.
 */
#include "FileData/NetFileData/MivServiceData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivFileData.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keyring/Keyring.h"
#include "FileData/keyring/KeyringFunctions.h"
#include "platform/Log.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace {

QString text(const char* literal) { return QString::fromLatin1(literal); }

// A NUL or line end inside a part would reach logs, settings and servers'
// command lines as a second line.
bool holdsControl(const QString& part)
{
    return part.contains(QChar(0)) || part.contains(QLatin1Char('\n')) || part.contains(QLatin1Char('\r'));
}

// Checks the decoded parts, because an escaped line end such as "%0A" looks harmless until it is
// decoded. The path is tested in both decodings, the one initServiceData() stores and Qt's own.
bool isUsableURL(const QUrl& url)
{
    return !holdsControl(url.userName(QUrl::FullyDecoded)) && !holdsControl(UrlParameters::passwordByReplacingPercentEscapes(url))
        && !holdsControl(url.host()) && !holdsControl(UrlParameters::pathByReplacingPercentEscapes(url))
        && !holdsControl(url.path(QUrl::FullyDecoded));
}

// Maps iterate in key order, so an entry reads "{ip = host; port = 22; type = 2}"; several entries
// are joined by commas inside one pair of parentheses.
QString addressesText(const QVariantList& addresses)
{
    QStringList entries;
    for (const QVariant& address : addresses) {
        const QVariantMap entry = address.toMap();
        QStringList fields;
        for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
            fields << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
        entries << QStringLiteral("{%1}").arg(fields.join(QStringLiteral("; ")));
    }
    return QStringLiteral("(%1)").arg(entries.join(QStringLiteral(", ")));
}

} // namespace

// --- Tables ---

QString MivServiceData::schemeForServiceType(const QString& type)
{
    struct Row
    {
        std::initializer_list<const char*> prefixes;
        const char* scheme;
    };
    // The dot after the protocol name is part of the prefix, so "_ftp._tcp" does not match
    // "_ftps._tcp", while a reported "_smb._tcp." with its trailing dot still matches. Both SSH
    // types lead to the one SSH scheme, so the way back through serviceTypeForScheme() yields the
    // plain SSH type.
    static const Row kRows[] = {
        {{ksSmbServiceType}, ksSmbRemoteType},
        {{ksSshServiceType, ksSftpServiceType}, ksSshRemoteType},
        {{ksFtpServiceType}, ksFtpRemoteType},
        {{ksFtpsServiceType}, ksFtpsRemoteType},
        {{ksAfpServiceType, ksAdiskServiceType}, ksAfpRemoteType},
        {{ksHttpServiceType}, ksHttpRemoteType},
        {{ksWDavServiceType}, ksHttpRemoteType},
        {{ksHttpsServiceType, ksWDavsServiceType}, ksHttpsRemoteType},
    };
    if (!type.isNull()) {
        for (const Row& row : kRows) {
            for (const char* prefix : row.prefixes) {
                if (type.startsWith(QLatin1String(prefix)))
                    return text(row.scheme);
            }
        }
    }
    return text(ksUnknownRemoteType);
}

QString MivServiceData::serviceTypeForScheme(const QString& scheme)
{
    struct Entry
    {
        const char* scheme;
        const char* serviceType;
    };
    // Compared whole and with case, unlike the prefixes above. Two schemes share the SMB type, so
    // a URL with ksSambaRemoteType comes back from toURL() with ksSmbRemoteType.
    static constexpr Entry kTypes[] = {
        {ksSmbRemoteType, ksSmbServiceType},   {ksSambaRemoteType, ksSmbServiceType}, {ksSshRemoteType, ksSshServiceType},
        {ksFtpRemoteType, ksFtpServiceType},   {ksFtpsRemoteType, ksFtpsServiceType}, {ksAfpRemoteType, ksAfpServiceType},
        {ksHttpRemoteType, ksHttpServiceType}, {ksHttpsRemoteType, ksHttpsServiceType},
    };
    for (const Entry& entry : kTypes) {
        if (scheme == QLatin1String(entry.scheme))
            return text(entry.serviceType);
    }
    return QString(QLatin1String(""));
}

// --- Records from URLs ---

MivServiceDataPtr MivServiceData::serviceDataForURL(const QUrl& url, const QString& domain)
{
    auto record = std::make_shared<MivServiceData>();
    if (!initServiceData(*record, url, domain))
        return nullptr;
    return record;
}

// The given service replaces the one derived from the URL as a whole, its type included. toURL()
// therefore takes its scheme from that service and no longer from the URL passed in.
MivServiceDataPtr MivServiceData::serviceDataForURL(const QUrl& url, const MivNetService& service)
{
    auto record = serviceDataForURL(url, QStringLiteral(""));
    if (record)
        record->setService(service);
    return record;
}

bool MivServiceData::initServiceData(MivServiceData& record, const QUrl& url, const QString& domain)
{
    // Must stay ahead of every write: a refused URL leaves the record as it was.
    if (!isUsableURL(url))
        return false;
    const QString host = url.host().isNull() ? QStringLiteral("") : url.host();
    QVariantMap entry;
    entry.insert(text(kMivAddressIpKey), host);
    // QUrl answers -1 for a URL that names no port. The key is then left out, and toURL() reads
    // the missing value as 0.
    if (url.port() >= 0)
        entry.insert(text(kMivAddressPortKey), url.port());
    // The entry gets the IPv4 mark whatever the host text looks like. ip4address() searches for
    // this mark alone, so without it toURL() would find no address.
    entry.insert(text(kMivAddressTypeKey), int(kMivAddressFamilyIPv4));

    const QString user = url.userName(QUrl::FullyDecoded);
    const QString password = UrlParameters::passwordByReplacingPercentEscapes(url);
    MivNetService service;
    service.domain = domain;
    service.type = serviceTypeForScheme(url.scheme());
    // With port 2121 the name is "host:2121", without a port just "host".
    service.name = url.port() < 0 ? host : QStringLiteral("%1:%2").arg(host).arg(url.port());

    // All fields change under one hold of the lock, so no getter can run between two of these
    // assignments.
    plat::MutexLock lock(record.m_mutex);
    record._addresses = QVariantList{entry};
    // An empty user or password is stored as null, which leaves one form for "none"; the path goes
    // the other way and is never stored as null.
    record._user = user.isEmpty() ? QString() : user;
    record._password = password.isEmpty() ? QString() : password;
    const QString path = UrlParameters::pathByReplacingPercentEscapes(url);
    record._path = path.isNull() ? QStringLiteral("") : path;
    record._service = std::move(service);
    return true;
}

// Without a user there is nothing to look up, so the keyring is not asked. The URL is logged with
// its password removed, and an empty answer is turned into null.
QString MivServiceData::passwordForURL(const QUrl& url)
{
    if (url.isEmpty() || url.userName().isEmpty())
        return QString();
    MIV_LOG_INFO(QStringLiteral("URL used for resolving the password from the keyring: %1")
                     .arg(UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded)));
    const QString password =
        UrlParameters::passwordByReplacingPercentEscapes(Keyring::sharedKeyring()->URLWithPasswordForURL(url));
    return password.isEmpty() ? QString() : password;
}

// --- Answers ---

QVariantMap MivServiceData::ip4address() const
{
    plat::MutexLock lock(m_mutex);
    for (const QVariant& address : _addresses) {
        const QVariantMap entry = address.toMap();
        // A missing or non-numeric type converts to 0 with ok false and is skipped. With entries
        // of type 30 and then 2, the second is returned.
        bool ok = false;
        if (entry.value(text(kMivAddressTypeKey)).toInt(&ok) == kMivAddressFamilyIPv4 && ok)
            return entry;
    }
    return QVariantMap();
}

// Puts the URL together from the first IPv4 entry and the login fields. ip4address() takes the
// lock itself, so it is called before the block that locks here, and the URL is built from copies
// after that block.
QUrl MivServiceData::toURL() const
{
    const QVariantMap address = ip4address();
    if (address.isEmpty())
        return QUrl();
    QString scheme;
    QString user;
    QString password;
    QString path;
    {
        plat::MutexLock lock(m_mutex);
        scheme = schemeForServiceType(_service.type);
        user = _user;
        password = _password;
        path = _path;
    }
    // Doubled slashes are folded, so "/a//b" becomes "/a/b" and both spellings give records with
    // the same identity.
    if (!path.isNull())
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    const QString host = address.value(text(kMivAddressIpKey)).toString();
    const quint16 port = quint16(address.value(text(kMivAddressPortKey)).toUInt());
    return UrlParameters::URLWithScheme(scheme, user, password, host, port, path, QString());
}

// Tests the type of the net service, not the record's separate type field. Types that are missing
// from this list, such as "_nfs._tcp", are answered with false even though they have a constant.
bool MivServiceData::enabled() const
{
    static const char* const kEnabled[] = {
        ksAdiskServiceType, ksSmbServiceType,  ksSshServiceType,   ksFtpsServiceType, ksSftpServiceType, ksWDavServiceType,
        ksHttpServiceType,  ksWDavsServiceType, ksHttpsServiceType, ksFtpServiceType,  ksAfpServiceType,
    };
    const QString type = service().type;
    for (const char* prefix : kEnabled) {
        if (type.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// Asks the keyring with the record's own URL and does not fall back to the password stored in the
// record; null when the record has no valid URL.
QString MivServiceData::kcPassword() const
{
    const QUrl url = toURL();
    return url.isValid() ? passwordForURL(url) : QString();
}

QString MivServiceData::displayString() const
{
    const QUrl url = toURL();
    if (!url.isValid())
        return QString();
    QString shown = url.host();
    if (url.port() >= 0)
        shown += QStringLiteral(":%1").arg(url.port());
    // The excluded characters keep separators readable: "host:2121" stays as it is instead of
    // becoming "host%3A2121".
    return QString::fromLatin1(QUrl::toPercentEncoding(shown, "!$&'()*+,;=:@/?#[]"));
}

// Each toURL() call releases its record's lock before the next begins. Two locks are never held
// together, so threads comparing the same pair in opposite order cannot block each other.
bool MivServiceData::isEqual(const MivServiceData& other) const
{
    if (this == &other)
        return true;
    const QUrl mine = toURL();
    const QUrl theirs = other.toURL();
    if (!mine.isValid() || !theirs.isValid())
        return false;
    return UrlParameters::URLByDeletingPassword(mine) == UrlParameters::URLByDeletingPassword(theirs);
}

// Uses the same password-free URL as isEqual(), so equal records hash alike, and falls back to the
// object's address where isEqual() accepts only the same object. Changing host, user, path or
// service changes the hash, so a record must not be altered that way while it is a key in a hashed
// container.
size_t MivServiceData::hash() const
{
    const QUrl url = toURL();
    if (!url.isValid())
        return std::hash<const void*>()(this);
    return qHash(UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded));
}

QString MivServiceData::description() const
{
    const MivNetService netService = service();
    const MivConnectionDescriptorPtr options = descriptor();
    // One arg() call with all the values replaces the markers in a single pass, so a "%1" inside a
    // service name is left alone.
    const QString serviceText = QStringLiteral("<%1 domain: %2, type: %3, name: %4>")
                                    .arg(QStringLiteral("MivNetService"), netService.domain, netService.type, netService.name);
    // Only the option names are listed; their values could hold user information.
    const QString descriptorText = options ? QStringLiteral("{%1}").arg(options->toMap().keys().join(QStringLiteral(", ")))
                                           : QStringLiteral("(null)");
    return QStringLiteral("[ServiceData] service: %1, addresses: %2, descriptor: %3")
        .arg(serviceText, addressesText(addresses()), descriptorText);
}

// --- Places ---

std::shared_ptr<MivNetworkFileData> MivServiceData::createNetworkFileData()
{
    // shared_from_this() throws std::bad_weak_ptr if no shared pointer holds the record.
    auto place = MivFileData::makeItem<MivNetworkFileData>(shared_from_this());
    // A place for a saved place's server, or for a folder on it, shows the
    // name the user gave the saved one.
    const MivServiceDataPtr record = place->serviceData();
    if (record && record->displayName().isEmpty()) {
        const auto saved = MivNetworkRootData::sharedInstance()->dataForKey(place->pathKey());
        // The root may hand back this very place, which has no name to lend.
        const MivServiceDataPtr savedRecord = saved && saved != place ? saved->serviceData() : nullptr;
        if (savedRecord && !savedRecord->displayName().isEmpty()) {
            record->setDisplayName(savedRecord->displayName());
            place->refresh();
        }
    }
    // Defaults for a place the user opens directly; createNetworkFileDataWithDisplayName()
    // overwrites both after this method returns.
    place->setInteractive(true);
    place->setRememberPassword(false);
    return place;
}

std::shared_ptr<MivNetworkFileData> MivServiceData::createNetworkFileDataWithDisplayName(const QString& name, bool rememberPass)
{
    // The name is set before the place is built, because createNetworkFileData() looks for a saved
    // name only when the place's record has none.
    if (!name.isEmpty())
        setDisplayName(name);
    auto place = createNetworkFileData();
    place->setInteractive(false);
    place->setRememberPassword(rememberPass);
    return place;
}

// --- Archived form ---

void MivServiceData::encodeWithCoder(plat::ObjectArchiveWriter& coder) const
{
    const QUrl url = toURL();
    // The URL and descriptor keys are written even without a value, as an invalid variant. The
    // display name key is left out instead, and initWithCoder() tests for its presence.
    coder.encodeObject(text(kMivNetServiceUrlKey), url.isValid() ? QVariant(UrlParameters::URLByDeletingPassword(url)) : QVariant());
    const MivConnectionDescriptorPtr options = descriptor();
    coder.encodeObject(text(kMivNetServiceDescKey), options ? QVariant(options->toMap()) : QVariant());
    const QString shownName = displayName();
    if (!shownName.isNull())
        coder.encodeObject(text(kMivNetServiceDisplayNameKey), shownName);
}

plat::ArchivedObject MivServiceData::archived() const
{
    plat::ObjectArchiveWriter coder(text(kArchiveClassName));
    encodeWithCoder(coder);
    return coder.object();
}

// Values of an unexpected type are ignored rather than converted. A missing or mistyped URL
// becomes an empty one, which passes the check in initServiceData(), so the result is a record
// with an empty host and not null.
MivServiceDataPtr MivServiceData::initWithCoder(const plat::ObjectArchiveReader& coder)
{
    auto record = std::make_shared<MivServiceData>();
    if (coder.containsValueForKey(text(kMivNetServiceDisplayNameKey))) {
        const QVariant shownName = coder.decodeObject(text(kMivNetServiceDisplayNameKey));
        if (shownName.typeId() == QMetaType::QString)
            record->setDisplayName(shownName.toString());
    }
    const QVariant stored = coder.decodeObject(text(kMivNetServiceUrlKey));
    QUrl url = stored.typeId() == QMetaType::QUrl ? stored.toUrl() : QUrl();
    // An archive from elsewhere may still carry a password; it stays out.
    if (url.isValid() && !url.isEmpty())
        url = UrlParameters::URLByDeletingPassword(url);
    // Leaves the display name set above alone, since it writes only the address, login, path and
    // service fields.
    if (!initServiceData(*record, url, QStringLiteral("")))
        return nullptr;
    // Rebuilding the URL without its password fails for some addresses that
    // still parse (a stray "`" in the path): the record drops it itself.
    record->setPassword(QString());
    const QVariant options = coder.decodeObject(text(kMivNetServiceDescKey));
    if (options.typeId() == QMetaType::QVariantMap)
        record->setDescriptor(std::make_shared<MivConnectionDescriptor>(options.toMap()));
    return record;
}

// --- Fields ---

#define MIV_SERVICE_FIELD(Type, getter, setter, field) \
    Type MivServiceData::getter() const                \
    {                                                  \
        plat::MutexLock lock(m_mutex);                 \
        return field;                                  \
    }                                                  \
    void MivServiceData::setter(const Type& value)     \
    {                                                  \
        plat::MutexLock lock(m_mutex);                 \
        field = value;                                 \
    }

// Getters copy under the lock. For the descriptor only the pointer is copied, so its options
// object stays shared with the caller. A net service is replaced whole: to change one part, read
// service(), edit the copy and call setService(). setType() and setName() fill separate fields
// that toURL() and enabled() do not read.
MIV_SERVICE_FIELD(QString, typeDescription, setTypeDescription, _typeDescription)
MIV_SERVICE_FIELD(QString, displayName, setDisplayName, _displayName)
MIV_SERVICE_FIELD(QString, name, setName, _name)
MIV_SERVICE_FIELD(QString, type, setType, _type)
MIV_SERVICE_FIELD(MivNetService, service, setService, _service)
MIV_SERVICE_FIELD(QVariantList, addresses, setAddresses, _addresses)
MIV_SERVICE_FIELD(MivConnectionDescriptorPtr, descriptor, setDescriptor, _descriptor)
MIV_SERVICE_FIELD(QString, user, setUser, _user)
MIV_SERVICE_FIELD(QString, password, setPassword, _password)
MIV_SERVICE_FIELD(QString, path, setPath, _path)

#undef MIV_SERVICE_FIELD
