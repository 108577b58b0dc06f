// A PROPFIND reply as a server may send it: the first line is the listed
// folder's path (as it appears in its URL on http://127.0.0.1:8080), the
// rest the multistatus document. Reading it never crashes or hangs, and of
// the members picked out of it every name is one path component (not
// empty, ".", "..", and holding no "/", NUL, CR or LF) right below the
// folder, named once, with a length that is not negative; the entry that
// stands for the folder is never one of them. Read as it arrives, in pieces
// of any size, the document gives what it gives read whole.

#include "FuzzSupport.h"

#include "FileData/NetFileData/WebDAV/DavMultistatus.h"
#include "FileData/NetFileData/WebDAV/DavMultistatusReader.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const QByteArray folderPath = input.part();
    const QByteArray document = input.rest();
    QUrl folder(QStringLiteral("http://127.0.0.1:8080/"));
    folder.setPath(QString::fromLatin1(folderPath), QUrl::TolerantMode);
    if (!folder.isValid())
        return 0;

    plat::Error error;
    const auto entries = DavMultistatus::parse(document, folder, &error);

    // The same bytes as a server sends them: pieces of 1 to 61 bytes.
    DavMultistatusReader reader(folder);
    const qsizetype piece = 1 + document.size() % 61;
    for (qsizetype at = 0; at < document.size(); at += piece) {
        if (!reader.addData(QByteArrayView(document).sliced(at, std::min(piece, document.size() - at))))
            break;
    }
    plat::Error pieceError;
    const auto pieces = reader.finish(&pieceError);
    FUZZ_CHECK(entries.has_value() == pieces.has_value(), show(error.description()), show(pieceError.description()));

    if (!entries) {
        FUZZ_CHECK(!error.isNull(), show(document.left(200)));
        return 0;
    }
    FUZZ_CHECK(entries->size() == pieces->size(), std::to_string(entries->size()), std::to_string(pieces->size()));
    for (qsizetype i = 0; i < entries->size(); ++i) {
        const DavResponseItem& a = entries->at(i);
        const DavResponseItem& b = pieces->at(i);
        FUZZ_CHECK(a.href == b.href && a.contentLength == b.contentLength && a.collection == b.collection
                       && a.modificationDate == b.modificationDate && a.creationDate == b.creationDate,
                   show(a.href), show(b.href));
    }
    const QList<QByteArray> folderSegments = DavMultistatus::pathSegments(folder);
    QSet<QByteArray> names;
    for (const DavMember& member : DavMultistatus::members(folder, *entries)) {
        const QByteArray& name = member.nameBytes;
        FUZZ_CHECK(!name.isEmpty() && name != "." && name != "..", show(name));
        FUZZ_CHECK(!name.contains('/') && !name.contains('\0') && !name.contains('\r') && !name.contains('\n'),
                   show(name));
        FUZZ_CHECK(DavMultistatus::pathSegments(member.item.href) == folderSegments + QList<QByteArray>{name},
                   show(member.item.href), show(folder));
        FUZZ_CHECK(member.item.href.host() == folder.host(), show(member.item.href));
        FUZZ_CHECK(!names.contains(name), show(name));
        FUZZ_CHECK(member.item.contentLength >= 0, std::to_string(member.item.contentLength));
        FUZZ_CHECK(plat::Path::toNative(member.name) == name, show(member.name), show(name));
        names.insert(name);
    }
    return 0;
}
