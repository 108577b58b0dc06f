#pragma once

#include "app/plugins/svn/IAuthData.h"
#include "app/plugins/svn/MivAuthCredTrust.h"
#include "app/plugins/svn/MivSvnServerCertInfo.h"

#include <optional>

// Answers a client's questions for credentials and certificate trust. Called
// on the thread that called the client, which waits for the answer.
class ISvnAuthDelegate
{
public:
    virtual ~ISvnAuthDelegate() = default;

    virtual IAuthDataPtr createAuthDataObject() = 0;
    // Fill the record (user and password, or the user alone); false cancels.
    virtual bool simplePrompt(const IAuthDataPtr& data, const QString& object) = 0;
    virtual bool usernamePrompt(const IAuthDataPtr& data, const QString& object) = 0;
    // nullopt rejects the certificate.
    virtual std::optional<MivAuthCredTrust> serverTrustPromptForCert(const MivSvnServerCertInfo& info,
                                                                     const QString& object) = 0;
};
