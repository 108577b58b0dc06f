#pragma once

#include <QString>

#include <memory>

class Keyring;

// The tokens of the linked account.
struct MivDropboxTokens
{
    QString accessToken;
    // Lets the client get a new access token when the service lets one
    // expire (offline access).
    QString refreshToken;
    QString accountId;

    bool isEmpty() const { return accessToken.isEmpty() && refreshToken.isEmpty(); }
    bool operator==(const MivDropboxTokens&) const = default;
};

// Keeps the tokens in the keyring store, one generic item of the service
// "MIVO Dropbox" and the account "tokens": never in the settings, never in a
// log. Thread-safe: every call goes to the keyring.
class MivDropboxTokenStore
{
public:
    static constexpr const char* kService = "MIVO Dropbox";
    static constexpr const char* kAccount = "tokens";

    explicit MivDropboxTokenStore(std::shared_ptr<Keyring> keyring = nullptr);

    // Empty when nothing is kept or the item cannot be read.
    MivDropboxTokens load() const;
    bool save(const MivDropboxTokens& tokens) const;
    bool clear() const;

private:
    std::shared_ptr<Keyring> m_keyring;
};
