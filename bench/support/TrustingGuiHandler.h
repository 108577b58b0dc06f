#pragma once

#include "FileData/IMivFileDataGuiHandler.h"

namespace bench {

// Answers for the user a benchmark has not: trusts a server's key on the
// first set-up (later ones find it stored) and gives no credentials.
class TrustingGuiHandler : public IMivFileDataGuiHandler
{
public:
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>&) override
    {
        return nullptr;
    }
    std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>&, bool) override
    {
        return nullptr;
    }
    HostKeyAnswer askAboutUnknownHostKey(const QString&, const QString&) override { return HostKeyAnswer::Trust; }
};

} // namespace bench
