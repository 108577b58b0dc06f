/*
 * Groups the URL and generic password services in one object, reachable through static shortcuts
 * or an instance.
 */
#pragma once

#include "FileData/keyring/MivGenericPasswordKeyringService.h"
#include "FileData/keyring/MivURLPasswordKeyringService.h"

#include <memory>

// Holder of the two item-dictionary services, made once per process.
class MivKeyring
{
public:
    MivKeyring();

    static MivKeyring& sharedKeyring();
    static MivURLPasswordKeyringService& urlKeyring();
    static MivGenericPasswordKeyringService& genericKeyring();

    MivGenericPasswordKeyringService& generic() { return m_generic; }
    MivURLPasswordKeyringService& url() { return m_url; }

private:
    // Both services are made without a store, so each of their calls uses the default one.
    MivGenericPasswordKeyringService m_generic;
    MivURLPasswordKeyringService m_url;
};
