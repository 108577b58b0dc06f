#pragma once

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/NetFileData/MivNetService.h"
#include "platform/ArchivedObject.h"
#include "platform/Mutex.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class MivNetworkFileData;

namespace plat {
class ObjectArchiveWriter;
class ObjectArchiveReader;
}

// DNS-SD service types, without the trailing dot discovery reports: they
// are compared as prefixes of reported types.
inline constexpr const char* ksAdiskServiceType = "_adisk._tcp";
inline constexpr const char* ksSmbServiceType = "_smb._tcp";
inline constexpr const char* ksSftpServiceType = "_sftp-ssh._tcp";
inline constexpr const char* ksSshServiceType = "_ssh._tcp";
inline constexpr const char* ksFtpServiceType = "_ftp._tcp";
inline constexpr const char* ksFtpsServiceType = "_ftps._tcp";
inline constexpr const char* ksHttpsServiceType = "_https._tcp";
inline constexpr const char* ksHttpServiceType = "_http._tcp";
inline constexpr const char* ksAfpServiceType = "_afpovertcp._tcp";
inline constexpr const char* ksNfsServiceType = "_nfs._tcp";
inline constexpr const char* ksSvnServiceType = "_svn._tcp";
inline constexpr const char* ksAirServiceType = "_airport._tcp";
inline constexpr const char* ksDaapServiceType = "_daap._tcp";
inline constexpr const char* ksNaServiceType = "_net-assistant._udp";

// Keys of an address entry.
inline constexpr const char* kMivAddressIpKey = "ip";
inline constexpr const char* kMivAddressPortKey = "port";
inline constexpr const char* kMivAddressTypeKey = "type";

// Keys of the archived record.
inline constexpr const char* kMivNetServiceUrlKey = "net_service_url";
inline constexpr const char* kMivNetServiceDescKey = "net_service_desc";
inline constexpr const char* kMivNetServiceDisplayNameKey = "net_service_display_name";

// One network service or saved connection: which kind of server (the
// DNS-SD type of its net service), where (address entries: "ip", "port"
// when known, "type" 2 for IPv4 and 30 for IPv6), who logs in, where to
// start, the connection options and the user's name for it. Records turn
// into connection URLs (toURL) and network places.
//
// The identity of a record is its URL without the password, so a place
// stays the same when a password is typed in or found in the keyring. The
// password is never archived, logged or part of a description.
//
// Fields are read and written under the record's lock (a place changes its
// record on its own queue while panels read it); getters answer copies.
class MivServiceData : public std::enable_shared_from_this<MivServiceData>
{
public:
    MivServiceData() = default;

    // --- Scheme and service-type tables ---

    // The URL scheme of a service type, by prefix; "unk" when none matches.
    static QString schemeForServiceType(const QString& type);
    // The DNS-SD service type of a URL scheme ("smb" -> "_smb._tcp"); the
    // empty string for a scheme no network service stands behind.
    static QString serviceTypeForScheme(const QString& scheme);

    // --- Records from URLs ---

    // A new record filled from the URL; null for a URL whose user, password,
    // host or path hold a NUL or a line end (a saved URL is outside data).
    static std::shared_ptr<MivServiceData> serviceDataForURL(const QUrl& url, const QString& domain);
    // The same with the empty domain, then the given net service.
    static std::shared_ptr<MivServiceData> serviceDataForURL(const QUrl& url, const MivNetService& service);
    // Fills the record from the URL: one IPv4 address entry from its host
    // and port, user, password and path, a new net service of the scheme's
    // type named after host (and port). Names, descriptor and display name
    // stay. False, and nothing changed, for the URLs serviceDataForURL refuses.
    static bool initServiceData(MivServiceData& record, const QUrl& url, const QString& domain);
    // The keyring's password of the URL; null without a user or a password.
    static QString passwordForURL(const QUrl& url);

    // --- Answers ---

    // The connection URL; invalid without an IPv4 address entry.
    QUrl toURL() const;
    // The first address entry of type 2; empty when none.
    QVariantMap ip4address() const;
    // Whether the program can open services of this record's type.
    bool enabled() const;
    QString kcPassword() const;
    // Host and ":port" of the URL, percent-escaped; null without a URL.
    QString displayString() const;
    // Same object, or the same URL without the password; records without a
    // URL are equal only to themselves.
    bool isEqual(const MivServiceData& other) const;
    size_t hash() const;
    // Service, addresses and descriptor: no user information.
    QString description() const;

    // --- Places ---

    // A new place for this record (interactive, not remembering its
    // password), without a parent. The record must be held by a shared pointer.
    std::shared_ptr<MivNetworkFileData> createNetworkFileData();
    // The connection sheet's place: the name (when non-empty) becomes the
    // display name; not interactive; remembers its password as asked.
    std::shared_ptr<MivNetworkFileData> createNetworkFileDataWithDisplayName(const QString& name, bool rememberPass);

    // --- Archived form ---

    static constexpr const char* kArchiveClassName = "MivServiceData";
    void encodeWithCoder(plat::ObjectArchiveWriter& coder) const;
    plat::ArchivedObject archived() const;
    // Null for an archive whose URL holds a NUL or a line end.
    static std::shared_ptr<MivServiceData> initWithCoder(const plat::ObjectArchiveReader& coder);

    // --- Fields ---

    QString typeDescription() const;
    void setTypeDescription(const QString& typeDescription);
    QString displayName() const;
    void setDisplayName(const QString& displayName);
    QString name() const;
    void setName(const QString& name);
    QString type() const;
    void setType(const QString& type);
    MivNetService service() const;
    void setService(const MivNetService& service);
    QVariantList addresses() const;
    void setAddresses(const QVariantList& addresses);
    // The same object the remote items of the place share; null when none.
    MivConnectionDescriptorPtr descriptor() const;
    void setDescriptor(const MivConnectionDescriptorPtr& descriptor);
    QString user() const;
    void setUser(const QString& user);
    QString password() const;
    void setPassword(const QString& password);
    QString path() const;
    void setPath(const QString& path);

private:
    mutable plat::Mutex m_mutex;
    QString _typeDescription MIV_GUARDED_BY(m_mutex);
    QString _displayName MIV_GUARDED_BY(m_mutex);
    QString _name MIV_GUARDED_BY(m_mutex);
    QString _type MIV_GUARDED_BY(m_mutex);
    MivNetService _service MIV_GUARDED_BY(m_mutex);
    QVariantList _addresses MIV_GUARDED_BY(m_mutex);
    MivConnectionDescriptorPtr _descriptor MIV_GUARDED_BY(m_mutex);
    QString _user MIV_GUARDED_BY(m_mutex);
    QString _password MIV_GUARDED_BY(m_mutex);
    QString _path MIV_GUARDED_BY(m_mutex);
};

using MivServiceDataPtr = std::shared_ptr<MivServiceData>;
