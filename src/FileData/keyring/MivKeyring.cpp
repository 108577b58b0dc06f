/*
 * Builds the shared holder on first use and hands out its two services.
 */
#include "FileData/keyring/MivKeyring.h"

#include "platform/NoDestructor.h"

MivKeyring::MivKeyring() = default;

MivKeyring& MivKeyring::sharedKeyring()
{
    // NoDestructor keeps the object alive through process exit, so references handed out earlier
    // stay valid.
    static plat::NoDestructor<MivKeyring> shared;
    return *shared;
}

MivURLPasswordKeyringService& MivKeyring::urlKeyring() { return sharedKeyring().url(); }

MivGenericPasswordKeyringService& MivKeyring::genericKeyring() { return sharedKeyring().generic(); }
