// Saved network places come from a settings file another program may have
// written. Reading them from any archive never crashes, and every place that
// is kept is usable: a URL with a host free of control characters, no
// password, a display name within the limit, and an archived form that
// reads back as the same place.
//
// The input is an object archive (XML); the places are its root's
// "net_objects_array", or that of the general store ("dictionary") of a
// settings archive.

#include "FuzzSupport.h"

#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/ObjectArchive.h"

namespace {

QVariant storedPlaces(const plat::ArchivedObject& root)
{
    const QString key = QString::fromLatin1(kMivNetObjectsKey);
    if (const QVariant* direct = root.find(key))
        return *direct;
    const QVariant* store = root.find(QStringLiteral("dictionary"));
    return store && store->typeId() == QMetaType::QVariantMap ? store->toMap().value(key) : QVariant();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto root = plat::ObjectArchive::fromXml(bytes, nullptr);
    if (!root)
        return 0;
    const auto places = MivNetworkRootData::placesFromSettings(storedPlaces(*root));
    QVariantList again;
    for (const auto& place : places) {
        const MivServiceDataPtr record = place->serviceData();
        FUZZ_CHECK(record != nullptr);
        const QUrl url = record->toURL();
        FUZZ_CHECK(url.isValid() && !url.host().isEmpty(), show(url));
        for (const QChar c : url.host())
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F, show(url.host()));
        FUZZ_CHECK(record->password().isNull(), show(url));
        FUZZ_CHECK(record->displayName().size() <= MivNetworkFileData::kDisplayNameLimit);
        FUZZ_CHECK(!place->pathKey().isEmpty(), show(url));
        again.append(QVariant::fromValue(place->archived()));
    }
    const auto reread = MivNetworkRootData::placesFromSettings(again);
    FUZZ_CHECK(reread.size() == places.size());
    for (qsizetype i = 0; i < places.size(); ++i) {
        FUZZ_CHECK(reread.at(i)->pathKey() == places.at(i)->pathKey(), show(reread.at(i)->pathKey()),
                   show(places.at(i)->pathKey()));
        FUZZ_CHECK(reread.at(i)->serviceData()->displayName() == places.at(i)->serviceData()->displayName());
    }
    return 0;
}
