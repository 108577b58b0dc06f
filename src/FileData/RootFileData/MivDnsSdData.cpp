/*
 * Lists the services seen on the local network as places under one root that is built on first
 * use. Each listing takes the service table's current records, sorts them by name and has each one
 * create its network item, which gets this root as its parent. Nothing is stored between listings,
 * so a service that left the table is gone from the next one.
 */
#include "FileData/RootFileData/MivDnsSdData.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/IMivDnsSdServiceTable.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "platform/NoDestructor.h"

#include <QCoreApplication>

#include <algorithm>

std::shared_ptr<MivDnsSdData> MivDnsSdData::sharedInstance()
{
    static const plat::NoDestructor<std::shared_ptr<MivDnsSdData>> instance(makeItem<MivDnsSdData>());
    return *instance;
}

void MivDnsSdData::refresh()
{
    // Shown on the drive bars, the tab and the path bar. The path key stays
    // "BONJOUR": saved tabs and settings name the root by it.
    updateName(QCoreApplication::translate("MivDnsSdData", "LOCAL NETWORK"));
    setIcon(MivImageUtils::sysIconNamed(QStringLiteral("GenericNetworkIcon")));
    MivFileRootData::refresh();
}

QString MivDnsSdData::pathKey() const { return QString::fromLatin1(ksMivDnsSdDataName); }
void MivDnsSdData::close() {}
void MivDnsSdData::resolveExtension() {}

bool MivDnsSdData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                         const MivFileCallback& callback, plat::Error*)
{
    struct Named
    {
        QString name;
        MivServiceDataPtr record;
    };
    // The table hands out a snapshot taken under its own lock.
    std::vector<Named> records;
    for (const MivServiceDataPtr& record : IMivDnsSdServiceTable::table()->services()) {
        if (record)
            records.push_back({record->name(), record});
    }
    // The names were read once into the vector, so the order stays consistent even if a record is
    // renamed during the sort. Equal names keep the table's order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Named& a, const Named& b) { return a.name.compare(b.name) < 0; });
    const MivFileDataPtr self = selfPtr();
    for (const Named& entry : records) {
        const auto place = entry.record->createNetworkFileData();
        if (!place)
            continue;
        place->setInteractive(true);
        place->setParent(self);
        // Skipped before the append, so a hidden place reaches neither the array nor the callback.
        if (!params.hidden() && place->hidden())
            continue;
        array.append(place);
        if (callback)
            callback(place);
    }
    return true;
}
