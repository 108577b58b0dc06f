// The text to find is typed by the user, and the text searched comes from
// any file. Whatever both hold, each search ends, forward matches come in
// increasing order inside the text until one request finds nothing, and
// the request after that starts over with the first match again.
//
// Input, a part a line: the text to find, an options byte (0x01 case
// sensitive, 0x02 whole words, 0x04 regular expression, 0x08 the document's
// encoding is ISO Latin 1 instead of UTF-8), then the text (raw bytes).

#include "FuzzSupport.h"

#include "app/editor/MivTextFinder.h"
#include "platform/TextEncoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const QString find = fuzz::text(input.part());
    const QByteArray flagsPart = input.part();
    const uint8_t flags = flagsPart.isEmpty() ? 0 : uint8_t(flagsPart.at(0));
    const QString text = fuzz::text(input.rest());

    MivTextFinder::Options options;
    options.caseSensitive = (flags & 0x01) != 0;
    options.wholeWords = (flags & 0x02) != 0;
    options.regexp = (flags & 0x04) != 0;
    MivTextFinder finder;
    finder.prepare(find, options, (flags & 0x08) ? plat::TextEncoding::kISOLatin1 : plat::TextEncoding::kUTF8);

    MivTextFinder::Range first;
    qsizetype end = 0;
    for (qsizetype requests = 0;; ++requests) {
        const MivTextFinder::Range range = finder.searchForContent(text);
        if (!range.found()) {
            FUZZ_CHECK(range.length == 0, fuzz::show(find), fuzz::show(text));
            break;
        }
        FUZZ_CHECK(range.length > 0 && range.location >= end && range.location + range.length <= text.size(),
                   fuzz::show(find), fuzz::show(text));
        FUZZ_CHECK(requests <= text.size(), "more matches than characters", fuzz::show(find));
        if (requests == 0)
            first = range;
        end = range.location + range.length;
    }
    FUZZ_CHECK(finder.searchForContent(text) == first, "after not found the search starts over", fuzz::show(find),
               fuzz::show(text));
    return 0;
}
