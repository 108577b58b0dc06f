// Property lists come from outside (view-settings files, saved searches,
// the preferences, syntax definitions): any bytes, binary or XML, give a
// value or none, never a crash, an assertion of the library or a stack
// overflow; what is given holds only the kinds the reader promises, nested
// no deeper than its limit and no more values than its limit (a binary list
// may reference one object from many places).

#include "FuzzSupport.h"

#include "platform/PropertyList.h"

#include <QDateTime>

namespace {

// The nesting of a value (0 for one that holds none), counting its values.
int depthOf(const QVariant& value, quint64& count)
{
    ++count;
    switch (value.metaType().id()) {
    case QMetaType::QVariantList: {
        int deepest = 0;
        for (const QVariant& item : value.toList())
            deepest = std::max(deepest, depthOf(item, count));
        return deepest + 1;
    }
    case QMetaType::QVariantMap: {
        int deepest = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            deepest = std::max(deepest, depthOf(it.value(), count));
        return deepest + 1;
    }
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return 0;
    default:
        fuzz::fail("a value of a promised kind", {value.metaType().name()});
    }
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
    const auto value = plat::PropertyList::fromData(bytes);
    if (!value)
        return 0;
    FUZZ_CHECK(!plat::PropertyList::mayHoldNulText(bytes), fuzz::show(bytes));
    quint64 count = 0;
    FUZZ_CHECK(depthOf(*value, count) <= plat::PropertyList::kMaxDepth + 1, fuzz::show(bytes));
    FUZZ_CHECK(count <= plat::PropertyList::kMaxNodes, std::to_string(count));
    return 0;
}
