// A reply of the cloud storage service as a hostile server may send it: the
// first byte picks what the client reads it as (an entry, a listing, a
// revision list, an error body with a status, the Dropbox-API-Result header
// of a download, the account, a token grant), the rest is the reply. Reading
// never crashes or hangs; every entry that comes out has a name that is one
// path component (not empty, ".", "..", no "/", NUL, CR or LF) and a size
// that is not negative; an error's text is short and free of control
// characters.

#include "FuzzSupport.h"

#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxReplyReader.h"

namespace {

void checkEntry(const MivDropboxMetadata& entry)
{
    const QString& name = entry.name;
    FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."), show(name));
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && !name.contains(QLatin1Char('\r'))
                   && !name.contains(QLatin1Char('\n')),
               show(name));
    FUZZ_CHECK(entry.size >= 0, show(name));
}

void checkEntries(const std::optional<QList<MivDropboxMetadata>>& entries)
{
    if (!entries)
        return;
    for (const MivDropboxMetadata& entry : *entries)
        checkEntry(entry);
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
    const uint8_t kind = input.byte();
    const QByteArray reply = input.rest();
    switch (kind % 8) {
    case 0:
        if (const auto entry = MivDropboxReplyReader::metadata(reply))
            checkEntry(*entry);
        break;
    case 1:
        if (const auto entry = MivDropboxReplyReader::metadata(reply, true))
            checkEntry(*entry);
        break;
    case 2: {
        bool hasMore = false;
        QString cursor;
        checkEntries(MivDropboxReplyReader::listing(reply, &hasMore, &cursor));
        // The cursor goes back to the service as JSON text: any text must
        // make valid arguments.
        (void)MivDropboxArguments::listFolderContinue(cursor);
        break;
    }
    case 3:
        checkEntries(MivDropboxReplyReader::revisions(reply));
        break;
    case 4: {
        // The status from the reply's first bytes: every class of answer.
        const int status = 400 + int(uint8_t(reply.isEmpty() ? 0 : reply.at(0))) % 200;
        const MivDropboxFailure failure = MivDropboxReplyReader::failure(status, reply.mid(1), reply.left(12));
        FUZZ_CHECK(failure.kind != MivDropboxFailure::Kind::None, show(QString::number(status)));
        FUZZ_CHECK(failure.text.size() <= 300, show(failure.text));
        for (const QChar c : failure.text)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f, show(failure.text));
        FUZZ_CHECK(failure.retryAfterSeconds >= 0, show(failure.text));
        break;
    }
    case 5:
        MivDropboxReplyReader::account(reply);
        MivDropboxReplyReader::sharedLinkUrl(reply);
        MivDropboxReplyReader::sharedFolderPreviewUrl(reply);
        MivDropboxReplyReader::uploadSessionId(reply);
        break;
    case 6:
        if (const auto grant = MivDropboxReplyReader::tokenGrant(reply))
            FUZZ_CHECK(!grant->accessToken.isEmpty(), show(grant->accessToken));
        break;
    default:
        // A download's result header: one line of the reply.
        if (const auto entry = MivDropboxReplyReader::metadata(reply.left(reply.indexOf('\n'))))
            checkEntry(*entry);
        break;
    }
    return 0;
}
