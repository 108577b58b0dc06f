#pragma once

#include <QString>

// The server certificate a client asks its auth delegate to trust.
struct MivSvnServerCertInfo
{
    QString hostname;
    QString realm;
    QString fingerprint;
    QString valid_from;
    QString valid_until;
    QString issuer_dname;
    bool maySave = false;
};
