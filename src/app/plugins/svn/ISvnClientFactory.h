#pragma once

#include "app/plugins/svn/ISvnClientProtocol.h"

#include <QString>

class IMivSvnClientHost;

// What a client plug-in gives the program: a description (which the setting
// svnVersion names) and clients.
class ISvnClientFactory
{
public:
    virtual ~ISvnClientFactory() = default;

    virtual QString clientDescription() const = 0;
    virtual ISvnClientProtocolPtr createClient() = 0;
    // A plug-in that loaded here runs here.
    virtual bool isArm64Supported() const { return true; }
};

// A client plug-in is a shared library that exports one function of this
// type under kMivSvnClientFactorySymbol. It answers a factory that the
// plug-in keeps for the life of the process (plug-ins are never unloaded),
// or null when it cannot serve here.
extern "C" {
typedef ISvnClientFactory* (*MivSvnClientFactoryFunction)(IMivSvnClientHost* host);
}
inline constexpr char kMivSvnClientFactorySymbol[] = "mivoSvnClientFactory";
