/*
 * Builds the shared holder on the first call and routes both static service accessors through it,
 * so their callers share the same two services.
 */
#include "FileData/keychain/MivKeychain.h"

#include "platform/NoDestructor.h"

MivKeychain::MivKeychain() = default;

MivKeychain& MivKeychain::sharedKeychain()
{
    static plat::NoDestructor<MivKeychain> shared;
    return *shared;
}

MivURLPasswordKeychainService& MivKeychain::urlKeychain() { return sharedKeychain().url(); }

MivGenericPasswordKeychainService& MivKeychain::genericKeychain() { return sharedKeychain().generic(); }
