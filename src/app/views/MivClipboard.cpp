/*
 * Carries file items out to the clipboard or a drag and reads them back. On the way out, items are
 * reduced to a selection of names, paths, URLs and keys, which writeSelection turns into several
 * formats of the same data. On the way in, itemDataOf takes the raw bytes, the parsing methods
 * check each line, and the file data manager makes items from what passes. A line that fails its
 * check is logged and skipped, so one bad entry does not spoil the rest. No state is kept between
 * calls.
 */
#include "app/views/MivClipboard.h"

#include "FileData/IMivRootFile.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/dragdrop/MivPromisedFilesMimeData.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QGuiApplication>
#include <QMimeData>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

// One codec for path strings outside the process: the bytes of the path's
// native form, percent-encoded.
QByteArray encodePath(const QString& path) { return plat::Path::percentEncode(plat::Path::toNative(path)); }

QString decodePath(const QByteArray& encoded) { return plat::Path::fromNative(plat::Path::percentDecode(encoded)); }

// An item that stands for a root gives the file behind it; when there is none, the item itself is
// kept.
MivFileDataPtr unwrapRoot(MivFileDataPtr item)
{
    if (auto* root = dynamic_cast<IMivRootFile*>(item.get()))
        if (MivFileDataPtr file = root->rootFile())
            return file;
    return item;
}

void setClipboardText(const QString& text)
{
    // Empty text leaves the clipboard as it was. The three copy methods rely on this when no item
    // gives them any text.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool holdsLineBreakOrNul(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(u'\0'));
}

// A "." or ".." segment makes a path name another file than its text says
// once it is joined or standardised, and gives an item named "..".
bool holdsDotSegment(QStringView path)
{
    // Whole segments are compared: "/a/../b" is caught, "/a/..b" is not.
    for (const QStringView segment : path.split(QLatin1Char('/')))
        if (segment == u"." || segment == u"..")
            return true;
    return false;
}

// A local path from outside names exactly one nameable item.
bool acceptablePath(const QString& path)
{
    // Expects the decoded path. "a/b" fails for want of a leading slash, and "/" fails because it
    // leaves no item to name.
    return path.startsWith(QLatin1Char('/')) && plat::Path::isNameable(path) && !holdsLineBreakOrNul(path)
           && !holdsDotSegment(path) && !plat::PathString::lastPathComponent(path).isEmpty()
           && plat::PathString::strippingTrailingSlashes(path) != QLatin1String("/");
}

// A URL from outside that is no file URL: it names a host, and its path
// (decoded) has no line break, NUL or dot segment.
bool acceptableUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.isLocalFile() || url.host().isEmpty())
        return false;
    // Full decoding comes first, so that an encoded break such as "%0A" is seen by the tests
    // below.
    const QString path = url.path(QUrl::FullyDecoded);
    return !holdsLineBreakOrNul(path) && !holdsDotSegment(path);
}

QString shown(const QByteArray& entry)
{
    // A refused entry may carry a password; logs never do.
    const QUrl url = QUrl::fromEncoded(entry, QUrl::TolerantMode);
    const QByteArray text = url.isValid() && !url.password().isEmpty() ? url.toEncoded(QUrl::RemovePassword) : entry;
    // The cut at 200 bytes comes before the encoding, so the logged text can reach 600 characters.
    // Encoding turns a line break into "%0A", which keeps an entry on one log line.
    return QString::fromLatin1(text.left(200).toPercentEncoding("/:@"));
}

void logRefused(const char* format, const QByteArray& entry)
{
    MIV_LOG_WARN(QStringLiteral("Clipboard entry refused (%1): %2").arg(QLatin1String(format), shown(entry)));
}

// The lines of a URI list without their line ends and comments.
QList<QByteArray> uriLines(const QByteArray& uriList)
{
    QList<QByteArray> lines;
    for (QByteArray line : uriList.split('\n')) {
        // Trimming takes off the "\r" of a CRLF line end. The empty piece after the last "\n" is
        // dropped by the test below.
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << line;
    }
    return lines;
}

bool isFileUrlText(const QByteArray& line) { return line.size() >= 5 && qstrnicmp(line.constData(), "file:", 5) == 0; }

} // namespace

QString MivClipboard::itemsFormat() { return QString::fromLatin1(MivFileDataMimeType); }

QString MivClipboard::copiedFilesFormat() { return kCopiedFiles; }

MivClipboard::Selection MivClipboard::selectionForItems(const QList<MivFileDataPtr>& items)
{
    // The lists are not parallel: each item present gives a name, but a local path, URL or key
    // only where it has one. An index into one list says nothing about another.
    Selection selection;
    for (const MivFileDataPtr& item : items) {
        if (!item)
            continue;
        selection.names << item->name();
        if (item->isLocalFile())
            selection.localPaths << item->sourcePath();
        if (auto* urlFile = dynamic_cast<IMivUrlFile*>(item.get())) {
            const QUrl url = urlFile->fileURL();
            if (url.isValid() && !url.isEmpty())
                selection.urls << url.adjusted(QUrl::RemovePassword);
        }
        const QString key = item->pathKey();
        if (!key.isEmpty())
            selection.pathKeys << key;
    }
    return selection;
}

QMimeData* MivClipboard::mimeDataForSelection(const Selection& selection, Purpose purpose)
{
    if (selection.isEmpty())
        return nullptr;
    // The caller owns the new data until it hands it on.
    auto* data = new QMimeData;
    writeSelection(data, selection, purpose);
    return data;
}

QMimeData* MivClipboard::mimeDataForDrag(const QList<MivFileDataPtr>& items)
{
    const Selection selection = selectionForItems(items);
    if (selection.isEmpty())
        return nullptr;
    QList<MivFileDataPtr> promised;
    for (const MivFileDataPtr& item : items)
        if (MivPromisedFilesMimeData::isPromised(item))
            promised << item;
    // One promised item is enough to need the promising class; the formats below are written into
    // either object in the same way.
    QMimeData* data = promised.isEmpty() ? new QMimeData : new MivPromisedFilesMimeData(promised);
    writeSelection(data, selection, Purpose::Drag);
    return data;
}

void MivClipboard::writeSelection(QMimeData* data, const Selection& selection, Purpose purpose)
{
    // URI lists are set as bytes: QMimeData::setUrls would re-encode local
    // paths through QUrl, which turns bytes that are not UTF-8 into U+FFFD.
    QList<QByteArray> uris;
    // A drag lists the local paths alone, so an item with just a remote URL gets no line here. A
    // copy lists the URL of each item that has one.
    if (purpose == Purpose::Drag) {
        for (const QString& path : selection.localPaths)
            uris << plat::Path::toFileUrl(path).toLatin1();
    } else {
        for (const QUrl& url : selection.urls) {
            // A local item's URL in the one form plat::Path writes.
            const QString path = url.isLocalFile() ? plat::Path::fromFileUrl(url) : QString();
            // Where no path comes out, as for a URL that is no local file, the URL itself is
            // written, encoded and without its password.
            uris << (path.isEmpty() ? url.toEncoded(QUrl::RemovePassword) : plat::Path::toFileUrl(path).toLatin1());
        }
    }
    if (!uris.isEmpty()) {
        data->setData(kUriList, uris.join("\r\n") + "\r\n");
        if (purpose == Purpose::Copy)
            data->setData(kCopiedFiles, "copy\n" + uris.join('\n'));
    }
    if (!selection.pathKeys.isEmpty()) {
        QByteArray keys;
        // Each key becomes one encoded line, which itemPathsOf splits off and decodes again.
        for (const QString& key : selection.pathKeys)
            keys += encodePath(key) + '\n';
        data->setData(itemsFormat(), keys);
    }
    data->setText(selection.names.join(QLatin1Char('\n')));
}

QMimeData* MivClipboard::mimeDataForItems(const QList<MivFileDataPtr>& items, Purpose purpose)
{
    return mimeDataForSelection(selectionForItems(items), purpose);
}

bool MivClipboard::writeItems(const QList<MivFileDataPtr>& items, Purpose purpose, QClipboard::Mode mode)
{
    QMimeData* data = mimeDataForItems(items, purpose);
    if (!data)
        return false;
    // The clipboard takes ownership of the data. With nothing to write, the method has already
    // returned and the old contents stay.
    QGuiApplication::clipboard()->setMimeData(data, mode);
    return true;
}

void MivClipboard::clearClipboard(QClipboard::Mode mode) { QGuiApplication::clipboard()->clear(mode); }

MivClipboard::ItemData MivClipboard::itemDataOf(const QMimeData* data)
{
    // The bytes are copied out, so the result can be resolved after the mime data is gone. A
    // format that is absent stays unset, and resolveFileData skips it.
    ItemData captured;
    if (!data)
        return captured;
    if (data->hasFormat(itemsFormat()))
        captured.itemKeys = data->data(itemsFormat());
    // Our own drag never makes copies of its items for ourselves: only what
    // its list holds already is read.
    if (const MivPromisedFilesMimeData* promise = MivPromisedFilesMimeData::of(data)) {
        if (const QByteArray local = promise->localUriList(); !local.isEmpty())
            captured.uriList = local;
    } else if (data->hasFormat(kUriList)) {
        captured.uriList = data->data(kUriList);
    }
    return captured;
}

bool MivClipboard::offersUriList(const QMimeData* data)
{
    // Makes the same choice of list as itemDataOf, so that what is offered agrees with what is
    // read later.
    if (const MivPromisedFilesMimeData* promise = MivPromisedFilesMimeData::of(data))
        return !promise->localUriList().isEmpty();
    return data && data->hasFormat(kUriList);
}

QStringList MivClipboard::itemPathsOf(const QByteArray& itemKeys)
{
    QStringList paths;
    for (QByteArray line : itemKeys.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Decoded before it is judged, since a line break or a dot segment can be hidden by
        // percent-encoding.
        QString key = decodePath(line);
        bool acceptable = false;
        if (key.startsWith(QLatin1Char('/'))) {
            acceptable = acceptablePath(key);
        } else if (key.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            // From here on the key is a plain path. A URL that gives none leaves it empty, and
            // acceptablePath refuses that for lack of a leading slash.
            key = plat::Path::fromFileUrl(key);
            acceptable = acceptablePath(key);
        } else {
            // The key of a remote, plug-in or virtual item, which the item
            // factory reads: a place name or a URL.
            acceptable = plat::Path::isNameable(key) && !holdsLineBreakOrNul(key) && !holdsDotSegment(key);
        }
        if (acceptable)
            paths << key;
        else
            logRefused("private type", line);
    }
    return paths;
}

QStringList MivClipboard::filePathsOf(const QByteArray& uriList)
{
    QStringList paths;
    for (const QByteArray& line : uriLines(uriList)) {
        // Passed over without a log entry, because urlsOf reads these lines and logs the ones it
        // refuses.
        if (!isFileUrlText(line))
            continue;
        // Decoded from the encoded bytes, never through QUrl's decoded path;
        // a file URL of another host gives no path.
        const QString path = plat::Path::fromFileUrl(QString::fromLatin1(line));
        if (acceptablePath(path))
            paths << path;
        else
            logRefused("file URL", line);
    }
    return paths;
}

QList<QUrl> MivClipboard::urlsOf(const QByteArray& uriList)
{
    QList<QUrl> urls;
    for (const QByteArray& line : uriLines(uriList)) {
        // File URLs are read as paths, or not at all.
        if (isFileUrlText(line))
            continue;
        // Strict parsing makes a malformed line an invalid URL, which is then refused; tolerant
        // parsing would try to repair it.
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (acceptableUrl(url))
            urls << url;
        else
            logRefused("URL", line);
    }
    return urls;
}

QList<MivFileDataPtr> MivClipboard::resolveFileDataFromPaths(const QStringList& paths)
{
    QList<MivFileDataPtr> items;
    // A path for which no item comes back is skipped, so the result can be shorter than the list.
    for (const QString& path : paths)
        if (MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForString(path, true))
            items << unwrapRoot(item);
    return items;
}

QList<MivFileDataPtr> MivClipboard::resolveFileDataFromMimeData(const QMimeData* data)
{
    return resolveFileData(itemDataOf(data));
}

QList<MivFileDataPtr> MivClipboard::resolveFileData(const ItemData& data)
{
    // The private list comes first because it can hold keys of remote or virtual items that no
    // file URL expresses. If none of its lines gives an item, the URI list is tried.
    if (data.itemKeys) {
        const QList<MivFileDataPtr> items = resolveFileDataFromPaths(itemPathsOf(*data.itemKeys));
        if (!items.isEmpty())
            return items;
    }
    if (data.uriList) {
        QList<MivFileDataPtr> items = resolveFileDataFromPaths(filePathsOf(*data.uriList));
        if (!items.isEmpty())
            return items;
        for (const QUrl& url : urlsOf(*data.uriList))
            if (MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForURL(url, true))
                items << unwrapRoot(item);
        return items;
    }
    return {};
}

void MivClipboard::copyDataNamesToClipboard(const QList<MivFileDataPtr>& items)
{
    QStringList names;
    for (const MivFileDataPtr& item : items)
        if (item)
            names << item->name();
    setClipboardText(names.join(QLatin1Char('\n')));
}

void MivClipboard::copyDataPathsToClipboard(const QList<MivFileDataPtr>& items)
{
    QStringList paths;
    // A key need not be a path: a remote or virtual item can give a URL or a place name here.
    for (const MivFileDataPtr& item : items)
        if (item)
            paths << item->pathKey();
    setClipboardText(paths.join(QLatin1Char('\n')));
}

QString MivClipboard::urlTextOf(const QList<MivFileDataPtr>& items)
{
    QStringList urls;
    for (const MivFileDataPtr& item : items) {
        // The cast gives null for a null item as well, so no separate test is needed.
        const auto* addressed = dynamic_cast<const IMivUrlFile*>(item.get());
        if (!addressed)
            continue;
        const QUrl url = addressed->fileURL();
        if (url.isValid() && !url.isEmpty())
            urls << QString::fromUtf8(url.toEncoded(QUrl::RemovePassword));
    }
    return urls.join(QLatin1Char('\n'));
}

void MivClipboard::copyDataUrlsToClipboard(const QList<MivFileDataPtr>& items) { setClipboardText(urlTextOf(items)); }
