// The settings archive may come from another machine (settings import) or
// be damaged: decoding any archive into the typed settings never crashes,
// and what it gives is settings the program can keep: they encode, read
// back, and after one pass (defaults filled in, values of the wrong kind
// dropped, the one-time migration) they stay the same through every save
// and load.

#include "FuzzSupport.h"

#include "app/settings/MivContext.h"
#include "platform/ObjectArchive.h"

namespace {

std::optional<QByteArray> trySaving(const MivContext& context)
{
    return plat::ObjectArchive::toXml(context.encodeWithCoder(), nullptr);
}

QByteArray saved(const MivContext& context)
{
    const auto xml = trySaving(context);
    FUZZ_CHECK(xml.has_value(), "what was saved once saves again");
    return *xml;
}

std::shared_ptr<MivContext> loaded(const QByteArray& xml)
{
    plat::Error error;
    const auto root = plat::ObjectArchive::fromXml(xml, &error);
    FUZZ_CHECK(root.has_value(), fuzz::show(error.description()), fuzz::show(xml));
    auto context = MivContext::initWithCoder(*root);
    FUZZ_CHECK(context != nullptr, fuzz::show(xml));
    return context;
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
    const auto context = MivContext::initWithCoder(*root);
    if (!context)
        return 0;
    // The general store keeps what the archive held, and the archive reads
    // values it refuses to write (dates beyond the plist range): such a
    // file stays as it is, since the failed save writes nothing.
    const auto first = trySaving(*context);
    if (!first)
        return 0;
    const QByteArray second = saved(*loaded(*first));
    const QByteArray third = saved(*loaded(second));
    FUZZ_CHECK(second == third, fuzz::show(second), fuzz::show(third));
    return 0;
}
