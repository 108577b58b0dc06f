#pragma once

#include "app/plugins/svn/ISvnAuthDelegate.h"

#include <memory>

class Keyring;

// The client's questions about credentials and certificates, asked on its
// worker: each dialog runs on the GUI thread while the worker waits for the
// answer. A password is looked up in the keyring (service = realm, account
// = user) before anyone is asked, and one the user asks to remember goes to
// the keyring only: never to the settings nor to svn's own cache.
class MivSvnAuthPrompts : public ISvnAuthDelegate
{
public:
    explicit MivSvnAuthPrompts(std::shared_ptr<Keyring> keyring = nullptr);

    IAuthDataPtr createAuthDataObject() override;
    bool simplePrompt(const IAuthDataPtr& data, const QString& object) override;
    bool usernamePrompt(const IAuthDataPtr& data, const QString& object) override;
    std::optional<MivAuthCredTrust> serverTrustPromptForCert(const MivSvnServerCertInfo& info,
                                                             const QString& object) override;

private:
    bool runCredentialsDialog(const IAuthDataPtr& data, bool withUser);

    std::shared_ptr<Keyring> m_keyring;
};
