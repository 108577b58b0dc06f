/*
 * Answers the client's authentication questions on the calling worker, going to the GUI thread
 * only for the dialogs. A password prompt tries the keyring first and falls back to the
 * credentials dialog, while a user name prompt goes straight to that dialog. Certificate prompts
 * return the trust dialog's result.
 */
#include "app/plugins/vcs/MivSvnAuthPrompts.h"

#include "FileData/MivAuthDataObject.h"
#include "FileData/MivExec.h"
#include "FileData/keyring/Keyring.h"
#include "app/plugins/MivSvnAuthWindowController.h"
#include "app/plugins/vcs/MivSvnAuthObject.h"
#include "app/plugins/vcs/MivSvnCertificateTrustWindowController.h"

MivSvnAuthPrompts::MivSvnAuthPrompts(std::shared_ptr<Keyring> keyring)
    : m_keyring(std::move(keyring))
{
}

IAuthDataPtr MivSvnAuthPrompts::createAuthDataObject() { return std::make_shared<MivSvnAuthObject>(); }

bool MivSvnAuthPrompts::simplePrompt(const IAuthDataPtr& data, const QString&)
{
    if (!data)
        return false;
    const std::shared_ptr<Keyring> keyring = m_keyring ? m_keyring : Keyring::sharedKeyring();
    // The keyring is asked only when a user name is already known. An empty stored password counts
    // as none and leads to the dialog.
    if (!data->user().isEmpty()) {
        const QString stored = keyring->genericPasswordForService(data->realm(), data->user());
        if (!stored.isEmpty()) {
            data->setPassword(stored);
            return true;
        }
    }
    if (!runCredentialsDialog(data, true))
        return false;
    // Kept once: an item already there keeps its password.
    if (data->rememberPassword() && !data->user().isEmpty())
        keyring->addGenericPassword(data->password(), data->realm(), data->user());
    return true;
}

bool MivSvnAuthPrompts::usernamePrompt(const IAuthDataPtr& data, const QString&)
{
    return data && runCredentialsDialog(data, true);
}

// The dialog works on its own record, filled from the data and copied back only after a response
// other than abort, so an aborted prompt leaves the caller's data as it was.
bool MivSvnAuthPrompts::runCredentialsDialog(const IAuthDataPtr& data, bool withUser)
{
    auto record = std::make_shared<MivAuthDataObject>();
    record->setRealm(data->realm());
    record->setUser(data->user());
    record->setPassword(data->password());
    record->setRememberPassword(data->rememberPassword());
    int response = MivSvnAuthWindowController::kResponseAbort;
    // The captures by reference need this call to block until the lambda has run, since response
    // is read right after it.
    MivExec::runOnMainThread([&] {
        MivSvnAuthWindowController dialog;
        dialog.setUserNameVisible(withUser);
        response = dialog.showWindowForCredentials(record);
    });
    if (response == MivSvnAuthWindowController::kResponseAbort)
        return false;
    // OK stores the fields as typed, empty ones too.
    data->setUser(record->user());
    data->setPassword(record->password());
    data->setRememberPassword(record->rememberPassword());
    return true;
}

std::optional<MivAuthCredTrust> MivSvnAuthPrompts::serverTrustPromptForCert(const MivSvnServerCertInfo& info,
                                                                            const QString&)
{
    std::optional<MivAuthCredTrust> result;
    MivExec::runOnMainThread([&] {
        MivSvnCertificateTrustWindowController dialog;
        dialog.setInfo(info);
        dialog.showModal();
        // Copied out before the dialog goes out of scope; it stays empty when no trust button was
        // pressed, and the client then gets no trust.
        result = dialog.result();
    });
    return result;
}
