// The bookmarks file belongs to every program of the desktop, whatever it
// holds: reading it never crashes, every bookmark read is a usable absolute
// URL that the writer reads back the same, and adding a bookmark keeps every
// other line of the file byte for byte.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/sidebar/MivSharedFileList.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QFile>

namespace {

// Set once at start-up and named by XDG_CONFIG_HOME for the whole run; each input empties it, so
// no bookmarks carry over from the one before.
QByteArray g_configHome;

// A file that can't be opened reads as empty, which the check for at least two split pieces then
// reports.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    g_configHome = fuzz::privateFolder("sidebar-bookmarks");
    ::setenv("XDG_CONFIG_HOME", g_configHome.constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto marks = MivSharedFileList::parseBookmarks(bytes);
    for (const auto& mark : marks) {
        FUZZ_CHECK(mark.url.isValid() && !mark.url.isRelative(), show(mark.url));
        const auto again = MivSharedFileList::parseBookmarks(MivSharedFileList::bookmarkLine(mark.url, mark.label));
        FUZZ_CHECK(again.size() == 1, show(mark.url), show(mark.label));
        FUZZ_CHECK(again.first().url == mark.url, show(mark.url), show(again.first().url));
        // A carriage return in a label comes back as a space: "a\rb" is reread as "a b".
        FUZZ_CHECK(again.first().label == QString(mark.label).replace(QLatin1Char('\r'), QLatin1Char(' ')), show(mark.label));
    }

    fuzz::emptyFolder(g_configHome);
    const QString path = MivSharedFileList::bookmarksPath();
    plat::Path::makePath(plat::PathString::deletingLastPathComponent(path), 0700);
    {
        // The block closes the file, flushing QFile's buffer, before the list below works on the
        // same path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fuzz::fail("the input is written", {path.toStdString()});
    }
    const auto list = MivSharedFileList::create(MivSharedFileList::kFavoriteItems);
    const QUrl added = QUrl::fromLocalFile(QStringLiteral("/fuzz/added"));
    // With no bookmark parsed there is none to insert after, so the position is left unset.
    const std::optional<QUrl> after = marks.isEmpty() ? std::nullopt : std::optional<QUrl>(marks.last().url);
    plat::Error error;
    FUZZ_CHECK(list->insertURL(added, after, &error), show(error.description()));

    // Just one final newline is dropped: "a\nb\n" gives the lines "a" and "b", while "a\n\n" keeps
    // its empty second line. Empty input is handled apart, as split would give one empty line
    // instead of none.
    QByteArray before = bytes;
    if (before.endsWith('\n'))
        before.chop(1);
    QList<QByteArray> expected = before.isEmpty() ? QList<QByteArray>() : before.split('\n');
    QList<QByteArray> written = readAll(path).split('\n');
    // The last line must end in a newline, so splitting leaves an empty last piece after at least
    // the added line.
    FUZZ_CHECK(written.size() >= 2 && written.last().isEmpty(), show(readAll(path)));
    written.removeLast();
    const qsizetype at = written.indexOf(MivSharedFileList::bookmarkLine(added));
    FUZZ_CHECK(at >= 0, show(readAll(path)));
    written.removeAt(at);
    FUZZ_CHECK(written == expected, show(bytes), show(readAll(path)));
    const auto reread = MivSharedFileList::parseBookmarks(readAll(path));
    FUZZ_CHECK(reread.size() == marks.size() + 1, show(bytes));
    return 0;
}
