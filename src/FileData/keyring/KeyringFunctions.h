#pragma once

#include <QByteArray>
#include <QString>

// The keyring's protocol code of a URL scheme: the four characters of the
// remote type as a big-endian number ("ftp " for "ftp", "htps" for
// "https"), compared without regard to case; 0 (any protocol) for every
// other scheme, "samba" and a null one included.
quint32 protocolFromURLScheme(const QString& scheme);

// Read a socket address held in a data object (a struct sockaddr as the
// system gives it, at most sizeof(sockaddr_storage) bytes are looked at) by
// its family. Port in host byte order, or -1 for a family other than IPv4
// and IPv6.
int portFromInetAddress(const QByteArray& address);
// The numeric address text (dotted IPv4, or IPv6 text); null for another
// family or a failed conversion.
QString hostFromInetAddress(const QByteArray& address);
// 2 for IPv4 and 30 for IPv6, the numbers the address entries of service
// records carry whatever the system's own; any other family as the system
// numbers it (1 for a local socket); 0 for an empty object.
quint8 addrFamilyFromInetAddress(const QByteArray& address);

// The address-entry number of IPv6.
inline constexpr quint8 kMivAddressFamilyIPv6 = 30;
inline constexpr quint8 kMivAddressFamilyIPv4 = 2;
