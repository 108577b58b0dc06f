/*
 * Maps URL schemes to the keyring's protocol codes and reads port, host text and family out of raw
 * socket addresses held in byte arrays. The three address functions take the same path: the bytes
 * are copied into a zeroed sockaddr_storage, familyOf decides whether they are long enough to name
 * a family, and the family selects the IPv4 or IPv6 layout to read. No state is kept between
 * calls.
 */
#include "FileData/keyring/KeyringFunctions.h"

#include "FileData/MivRemoteTypes.h"
#include "platform/KeyringStore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// A zeroed address with as much of the object as fits.
sockaddr_storage storageOf(const QByteArray& address)
{
    sockaddr_storage storage;
    // Zeroed first because a short object fills only the front: fields beyond its end then read as
    // 0, not as stack garbage.
    std::memset(&storage, 0, sizeof storage);
    // The smaller of the two sizes bounds the copy, so an oversized object cannot write past the
    // storage.
    std::memcpy(&storage, address.constData(), std::min<size_t>(size_t(address.size()), sizeof storage));
    return storage;
}

// An object too short to hold its family names none.
int familyOf(const QByteArray& address, const sockaddr_storage& storage)
{
    if (size_t(address.size()) < sizeof(storage.ss_family))
        return AF_UNSPEC;
    return storage.ss_family;
}

} // namespace

quint32 protocolFromURLScheme(const QString& scheme)
{
    struct Row
    {
        const char* remoteType;
        quint32 code;
    };
    static constexpr Row kRows[] = {
        {ksAfpRemoteType, plat::keyringFourCharCode("afp ")},  {ksSmbRemoteType, plat::keyringFourCharCode("smb ")},
        {ksHttpRemoteType, plat::keyringFourCharCode("http")}, {ksHttpsRemoteType, plat::keyringFourCharCode("htps")},
        {ksFtpRemoteType, plat::keyringFourCharCode("ftp ")},  {ksFtpsRemoteType, plat::keyringFourCharCode("ftps")},
        {ksSshRemoteType, plat::keyringFourCharCode("ssh ")},
    };
    if (scheme.isNull())
        return 0;
    const QString lower = scheme.toLower();
    for (const Row& row : kRows) {
        if (lower.compare(QLatin1String(row.remoteType), Qt::CaseInsensitive) == 0)
            return row.code;
    }
    return 0;
}

int portFromInetAddress(const QByteArray& address)
{
    const sockaddr_storage storage = storageOf(address);
    switch (familyOf(address, storage)) {
    case AF_INET:
        // The field is in network byte order: the bytes 0x1F 0x90 come out as 8080.
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    case AF_INET6:
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    default:
        return -1;
    }
}

QString hostFromInetAddress(const QByteArray& address)
{
    const sockaddr_storage storage = storageOf(address);
    // INET6_ADDRSTRLEN leaves room for the longest IPv6 text and its terminator, so the shorter
    // IPv4 text fits as well.
    char text[INET6_ADDRSTRLEN] = {};
    switch (familyOf(address, storage)) {
    case AF_INET:
        if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof text))
            return QString();
        return QString::fromLatin1(text);
    case AF_INET6:
        if (!inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text))
            return QString();
        return QString::fromLatin1(text);
    default:
        return QString();
    }
}

quint8 addrFamilyFromInetAddress(const QByteArray& address)
{
    const sockaddr_storage storage = storageOf(address);
    const int family = familyOf(address, storage);
    // The system's constants are translated, not passed through: on Linux AF_INET6 is 10, yet the
    // caller gets 30.
    if (family == AF_INET)
        return kMivAddressFamilyIPv4;
    if (family == AF_INET6)
        return kMivAddressFamilyIPv6;
    return quint8(family);
}
