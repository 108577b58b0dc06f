// Name patterns of the find-files dialog are typed by the user, and names
// come from wherever the files came from. Whatever both hold, building the
// criteria never fails or hangs (an expression that backtracks for ever
// runs out of time), and a wildcard pattern without "*" or "?" matches
// exactly the names that hold it.
//
// Input, a part a line: the pattern, a settings byte (0x01 regular
// expression, 0x02 names case-sensitive), then the name (raw bytes).

#include "FuzzSupport.h"

#include "app/search/MivSearchCriteria.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool hasSurrogate(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    MivSearchCriteria criteria;
    criteria.pattern = fuzz::text(input.part());
    const QByteArray flagsPart = input.part();
    const uint8_t flags = flagsPart.isEmpty() ? 0 : uint8_t(flagsPart.at(0));
    const QString name = fuzz::text(input.rest());
    criteria.patternIsRegex = flags & 0x01;
    criteria.nameCaseSensitive = flags & 0x02;
    criteria.compile();
    const bool matched = criteria.matchesName(name);

    const QString& word = criteria.pattern;
    if (criteria.patternIsRegex || word.isEmpty() || word.contains(u'*') || word.contains(u'?') || hasSurrogate(word)
        || hasSurrogate(name))
        return 0;
    if (criteria.nameCaseSensitive) {
        FUZZ_CHECK(matched == name.contains(word), fuzz::show(word), fuzz::show(name), fuzz::show(matched));
    } else if (isAscii(word) && isAscii(name)) {
        FUZZ_CHECK(matched == name.contains(word, Qt::CaseInsensitive), fuzz::show(word), fuzz::show(name),
                   fuzz::show(matched));
    }
    return 0;
}
