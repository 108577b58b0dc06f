// What a drag or the clipboard hands in comes from any program of the
// session. Reading a URI list or the private item type never crashes and
// gives only paths and URLs that name exactly what they spell: absolute,
// nameable, without a line break, a NUL or a "." or ".." segment, no file
// URL of another host, no URL without a host. What the program writes
// itself arrives unchanged.
//
// Input: one byte choosing the reader (even: a URI list, odd: the private
// type), then the data.

#include "FuzzSupport.h"

#include "app/views/MivClipboard.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QMimeData>

#include <memory>

namespace {

bool holdsDotSegment(const QString& path)
{
    for (const QStringView segment : QStringView(path).split(QLatin1Char('/')))
        if (segment == u"." || segment == u"..")
            return true;
    return false;
}

bool holdsLineBreakOrNul(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(u'\0'));
}

void checkPath(const QString& path)
{
    FUZZ_CHECK(path.startsWith(QLatin1Char('/')), show(path));
    FUZZ_CHECK(plat::Path::isNameable(path), show(path));
    FUZZ_CHECK(!holdsLineBreakOrNul(path), show(path));
    FUZZ_CHECK(!holdsDotSegment(path), show(path));
    FUZZ_CHECK(plat::PathString::strippingTrailingSlashes(path) != QLatin1String("/"), show(path));
}

// A drag of these paths, as the program writes it, reads back the same.
void checkRoundTrip(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    MivClipboard::Selection selection;
    selection.names = paths;
    selection.localPaths = paths;
    selection.pathKeys = paths;
    const std::unique_ptr<QMimeData> data(MivClipboard::mimeDataForSelection(selection, MivClipboard::Purpose::Drag));
    FUZZ_CHECK(data != nullptr);
    const QStringList fromUris = MivClipboard::filePathsOf(data.get());
    const QStringList fromKeys = MivClipboard::itemPathsOf(data.get());
    FUZZ_CHECK(fromUris.size() == paths.size(), std::to_string(fromUris.size()), std::to_string(paths.size()));
    FUZZ_CHECK(fromKeys.size() == paths.size(), std::to_string(fromKeys.size()), std::to_string(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        FUZZ_CHECK(plat::Path::toNative(fromUris[i]) == plat::Path::toNative(paths[i]), show(paths[i]),
                   show(fromUris[i]));
        FUZZ_CHECK(plat::Path::toNative(fromKeys[i]) == plat::Path::toNative(paths[i]), show(paths[i]),
                   show(fromKeys[i]));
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
    const bool uriList = input.byte() % 2 == 0;
    const QByteArray bytes = input.rest();
    if (uriList) {
        const QStringList paths = MivClipboard::filePathsOf(bytes);
        for (const QString& path : paths)
            checkPath(path);
        for (const QUrl& url : MivClipboard::urlsOf(bytes)) {
            FUZZ_CHECK(url.isValid(), show(url));
            FUZZ_CHECK(!url.isLocalFile(), show(url));
            FUZZ_CHECK(!url.host().isEmpty(), show(url));
            FUZZ_CHECK(!holdsDotSegment(url.path(QUrl::FullyDecoded)), show(url));
        }
        checkRoundTrip(paths);
        return 0;
    }
    QStringList localPaths;
    for (const QString& key : MivClipboard::itemPathsOf(bytes)) {
        FUZZ_CHECK(plat::Path::isNameable(key), show(key));
        FUZZ_CHECK(!holdsLineBreakOrNul(key), show(key));
        FUZZ_CHECK(!holdsDotSegment(key), show(key));
        if (key.startsWith(QLatin1Char('/'))) {
            checkPath(key);
            localPaths << key;
        }
    }
    checkRoundTrip(localPaths);
    return 0;
}
