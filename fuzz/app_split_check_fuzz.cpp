// A split's check file comes with the parts, from wherever they came. Its
// name line picks the file the combine writes: whatever the file holds,
// that name is one plain name in the parts' folder (never empty, ".", "..",
// with a "/" or a NUL, nor the check file or a part of the set), and the
// size is never negative through an overflow.
//
// Input: the first line is the parts' NAME, the rest the check file.

#include "FuzzSupport.h"

#include "app/filetools/MivSplitCheckFile.h"
#include "platform/Path.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const QByteArray rawName = input.part();
    const QByteArray check = input.rest();
    // Carriage returns are dropped from the whole check file, so a NAME
    // holding one would not read back as written.
    if (rawName.isEmpty() || rawName.contains('/') || rawName.contains('\r') || rawName.contains('\0') || rawName == "."
        || rawName == "..")
        return 0;
    const QString name = plat::Path::fromNative(rawName);
    const MivSplitCheckFile parsed = MivSplitCheckFile::parse(check, name);
    const QString& result = parsed.fileName;
    FUZZ_CHECK(!result.isEmpty() && result != QLatin1String(".") && result != QLatin1String(".."), show(result));
    FUZZ_CHECK(!result.contains(QLatin1Char('/')) && !result.contains(QChar(0)), show(result));
    const bool isPart = result.size() >= name.size() + 4 && result.startsWith(name + QLatin1Char('.'))
                        && std::all_of(result.cbegin() + name.size() + 1, result.cend(),
                                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    FUZZ_CHECK(result == name || !isPart, show(result));
    FUZZ_CHECK(result == name || result != MivSplitCheckFile::checkFileName(name), show(result));
    // What a split writes reads back as written.
    const MivSplitCheckFile again =
        MivSplitCheckFile::parse(MivSplitCheckFile::text(result, parsed.size, parsed.crcSHA512), name);
    FUZZ_CHECK(again.fileName == result, show(result), show(again.fileName));
    FUZZ_CHECK(again.size == parsed.size, std::to_string(parsed.size), std::to_string(again.size));
    return 0;
}
