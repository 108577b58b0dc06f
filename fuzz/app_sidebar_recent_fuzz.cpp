// The recent-documents file is written by every program of the desktop:
// reading it never crashes, and every document read has an absolute URL.

#include "FuzzSupport.h"

#include "app/sidebar/MivSharedFileList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto& document : MivSharedFileList::parseRecentlyUsed(bytes))
        FUZZ_CHECK(document.url.isValid() && !document.url.scheme().isEmpty(), show(document.url));
    return 0;
}
