// The shipped Subversion client plug-in: clients that run the svn program.
// Built as a shared library of its own and found by the program's plug-in
// search like any other client plug-in.
#include "app/plugins/svn/ISvnClientFactory.h"
#include "app/plugins/svn/MivSvnCommandLineClient.h"

#include <QCoreApplication>

namespace {

class MivSvnCommandLineFactory : public ISvnClientFactory
{
public:
    explicit MivSvnCommandLineFactory(IMivSvnClientHost* host)
        : m_host(host)
    {
    }

    QString clientDescription() const override
    {
        return QCoreApplication::translate("MivSvnCommandLineFactory", "Subversion command-line client");
    }
    ISvnClientProtocolPtr createClient() override { return std::make_shared<MivSvnCommandLineClient>(m_host); }

private:
    IMivSvnClientHost* m_host;
};

} // namespace

extern "C" __attribute__((visibility("default"))) ISvnClientFactory* mivoSvnClientFactory(IMivSvnClientHost* host)
{
    if (!host)
        return nullptr;
    // Kept for the life of the process: plug-ins are never unloaded. One
    // factory per host, which is the program's one host.
    static MivSvnCommandLineFactory* factory = new MivSvnCommandLineFactory(host);
    return factory;
}
