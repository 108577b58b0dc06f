#pragma once

#include <QString>

namespace plat {

// The certificate authorities that TLS connections (FTPS, HTTPS) trust: the
// system's store, or in its place one file of authorities that tests and the
// command-line driver set (--ca-file). Nothing reads a variable for it: a
// program run never trusts more than the system does by accident.
class CertificateAuthority
{
public:
    CertificateAuthority() = delete;

    // Empty: the system store again.
    static void setFile(const QString& path);
    static QString file();
};

} // namespace plat
