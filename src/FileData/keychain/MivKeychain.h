/*
 * Keeps a generic and a URL password service as value members, so the references its accessors
 * return are valid only while the holder lives. A holder constructed separately has its own two
 * services.
 */
#pragma once

#include "FileData/keychain/MivGenericPasswordKeychainService.h"
#include "FileData/keychain/MivURLPasswordKeychainService.h"

#include <memory>

// Holder of the two item-dictionary services, made once per process.
class MivKeychain
{
public:
    MivKeychain();

    static MivKeychain& sharedKeychain();
    static MivURLPasswordKeychainService& urlKeychain();
    static MivGenericPasswordKeychainService& genericKeychain();

    MivGenericPasswordKeychainService& generic() { return m_generic; }
    MivURLPasswordKeychainService& url() { return m_url; }

private:
    MivGenericPasswordKeychainService m_generic;
    MivURLPasswordKeychainService m_url;
};
