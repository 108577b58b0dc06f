#pragma once

#include "FileData/MivFileRootData.h"

// The one DNS-SD root ("BONJOUR"): the services that browsing the local
// network currently sees (IMivDnsSdServiceTable), each listed as a new
// network place. Places of services the program cannot open are hidden
// items, listed only when hidden items are asked for. It keeps no state.
class MivDnsSdData : public MivFileRootData
{
public:
    MivDnsSdData() = default;

    static std::shared_ptr<MivDnsSdData> sharedInstance();

    void refresh() override;
    QString pathKey() const override;
    void close() override;
    void resolveExtension() override;

    // The table's services sorted by their instance names, made anew at
    // every listing (a place that matches a saved one takes over its display
    // name); always true.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
};
