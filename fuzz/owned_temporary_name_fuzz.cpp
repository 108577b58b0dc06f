// Names of entries in a folder the program writes into are anyone's: the
// sweep reads an owner from each. Reading one never fails hard, only our own
// form yields an owner, and an owner read back from a fresh name for it is
// that owner.

#include "FuzzSupport.h"

#include "platform/OwnedTemporary.h"
#include "platform/Path.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = plat::Path::fromNative(bytes);
    const auto owner = plat::OwnedTemporary::ownerOfName(name);
    if (!owner)
        return 0;
    FUZZ_CHECK(name.startsWith(QLatin1String(plat::OwnedTemporary::kPrefix)), fuzz::show(name));
    const QString fresh = plat::OwnedTemporary::freshName(*owner);
    const auto again = plat::OwnedTemporary::ownerOfName(fresh);
    FUZZ_CHECK(again.has_value(), fuzz::show(fresh));
    FUZZ_CHECK(*again == *owner, fuzz::show(name), fuzz::show(fresh));
    return 0;
}
