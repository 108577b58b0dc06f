// What a launch hands in comes from outside: the command line of any
// launcher, and messages on the single-instance channel from any process of
// the user. Reading either never crashes, gives at most LEFT and RIGHT, and
// only absolute, nameable paths; what a launch sends arrives unchanged.
//
// Input: one byte choosing the reader, then a channel message or command-line
// arguments separated by "\n".

#include "FuzzSupport.h"

#include "app/shell/MivLaunchArguments.h"
#include "platform/Path.h"

#include <QStringList>

namespace {

void checkItems(const MivLaunchArguments& arguments)
{
    FUZZ_CHECK(arguments.items.size() <= 2, std::to_string(arguments.items.size()));
    for (const MivLaunchArguments::Item& item : arguments.items) {
        FUZZ_CHECK(item.path.isEmpty() || item.url.isEmpty(), show(item.path), show(item.url));
        if (!item.path.isEmpty())
            FUZZ_CHECK(item.path.startsWith(QLatin1Char('/')), show(item.path));
    }
}

// Sent and received: the same paths and URLs in the same places.
void checkRoundTrip(const MivLaunchArguments& sent)
{
    const MivLaunchArguments received = MivLaunchArguments::decode(sent.encode());
    checkItems(received);
    FUZZ_CHECK(received.items.size() == sent.items.size(), std::to_string(received.items.size()),
               std::to_string(sent.items.size()));
    for (qsizetype i = 0; i < sent.items.size(); ++i) {
        const MivLaunchArguments::Item& a = sent.items[i];
        const MivLaunchArguments::Item& b = received.items[i];
        if (!a.path.isEmpty() && plat::Path::isNameable(a.path))
            FUZZ_CHECK(plat::Path::toNative(b.path) == plat::Path::toNative(a.path), show(a.path), show(b.path));
        if (!a.url.isEmpty() && a.url.isValid())
            FUZZ_CHECK(b.url.toEncoded() == a.url.toEncoded(), show(a.url), show(b.url));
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
    fuzz::Input input(data, size);
    if (input.byte() % 2 == 0) {
        const MivLaunchArguments received = MivLaunchArguments::decode(input.rest());
        checkItems(received);
        for (const MivLaunchArguments::Item& item : received.items) {
            if (!item.path.isEmpty())
                FUZZ_CHECK(plat::Path::isNameable(item.path), show(item.path));
        }
        checkRoundTrip(received);
        return 0;
    }
    QStringList arguments;
    while (!input.atEnd())
        arguments.append(fuzz::text(input.part()));
    for (const auto unknown : {MivLaunchArguments::UnknownOptions::Pass, MivLaunchArguments::UnknownOptions::Refuse}) {
        const MivLaunchArguments parsed = MivLaunchArguments::parse(arguments, QStringLiteral("/work/here"), unknown);
        checkItems(parsed);
        if (parsed.request == MivLaunchArguments::Request::Open)
            checkRoundTrip(parsed);
    }
    return 0;
}
