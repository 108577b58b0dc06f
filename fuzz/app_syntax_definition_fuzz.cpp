// Syntax definitions are files anyone can drop into a definitions folder,
// and the texts they colour come from anywhere. Whatever both hold, the
// colouring ends, every run lies inside the text, runs neither overlap nor
// come out of order, and colouring the same text twice gives the same runs.
//
// Input: two bytes (little-endian) giving the length of the property list
// (XML or binary), the property list, then the text (raw bytes, read as the
// viewer reads names: bytes that are not UTF-8 become the codec's escapes).

#include "FuzzSupport.h"

#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const QByteArray plist(reinterpret_cast<const char*>(data + 2), qsizetype(length));
    const QString text =
        fuzz::text(QByteArray(reinterpret_cast<const char*>(data + 2 + length), qsizetype(size - 2 - length)));

    const auto contents = plat::PropertyList::fromData(plist);
    const auto definition =
        MivSyntaxDefinition::create(QStringLiteral("fuzz.plist"), contents.value_or(QVariant()), (data[0] & 1) != 0);
    const std::vector<MivSyntaxRun> runs = MivSyntaxPass::colour(*definition, text);
    qsizetype end = 0;
    for (const MivSyntaxRun& run : runs) {
        FUZZ_CHECK(run.start >= end && run.length > 0 && run.start + run.length <= text.size(), fuzz::show(text));
        FUZZ_CHECK(definition->componentOfMark(run.mark) != nullptr, fuzz::show(text));
        end = run.start + run.length;
    }
    FUZZ_CHECK(MivSyntaxPass::colour(*definition, text) == runs, "colouring twice differs", fuzz::show(text));
    return 0;
}
