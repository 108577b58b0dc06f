#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QClipboard>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QMimeData;

// Items to and from the clipboard and drag data. Formats:
// - the program's private item type (MIME format "MivFileDataPboardType"):
//   the items' path keys, one a line, each the percent-encoding of its
//   bytes, so names that are not UTF-8 survive;
// - "text/uri-list": a drag's local items as file URLs (made by
//   plat::Path); a copy's URL items by their URLs, passwords left out;
// - "x-special/gnome-copied-files" (copies only): "copy" and the same URLs,
//   one a line, as other file managers paste them;
// - "text/plain": the items' names, one a line.
//
// Whatever arrives here may come from any program: readers refuse paths
// and URLs that could name another file than the one written ("..",
// a NUL, a line break, a file URL of another host, a URL without a host),
// so a hostile list resolves to fewer items, never to a wrong one.
// Readers take the first format that gives items. Main thread, but for the
// readers of captured bytes.
class MivClipboard
{
public:
    MivClipboard() = delete;

    // What the data is for: a drag carries local items as file URLs; a copy
    // carries every URL item's URL, for pasting in this or another program.
    enum class Purpose { Drag, Copy };

    // What is written of some items, in their order: every name, the path
    // of every local item, the URL (without its password) of every URL
    // item, every path key that is not empty.
    struct Selection
    {
        QStringList names;
        QStringList localPaths;
        QList<QUrl> urls;
        QStringList pathKeys;

        bool isEmpty() const { return names.isEmpty() && localPaths.isEmpty() && urls.isEmpty() && pathKeys.isEmpty(); }
    };

    // The bytes of the item formats, copied out of a QMimeData, so a worker
    // can resolve them after the clipboard or the drag has moved on.
    struct ItemData
    {
        std::optional<QByteArray> itemKeys;
        std::optional<QByteArray> uriList;

        // The data offers items at all (resolving may still give none).
        bool offersItems() const { return itemKeys.has_value() || uriList.has_value(); }
    };

    // The private type's format name, and the copied-files format's.
    static QString itemsFormat();
    static QString copiedFilesFormat();

    static Selection selectionForItems(const QList<MivFileDataPtr>& items);
    // The drag or clipboard data; null when the selection is empty.
    static QMimeData* mimeDataForSelection(const Selection& selection, Purpose purpose);
    static QMimeData* mimeDataForItems(const QList<MivFileDataPtr>& items, Purpose purpose);
    // A drag's data; for items other programs cannot read where they are
    // (archive entries, server files) a promise of local copies
    // (MivPromisedFilesMimeData). Null when there is nothing to drag.
    static QMimeData* mimeDataForDrag(const QList<MivFileDataPtr>& items);
    static void writeSelection(QMimeData* data, const Selection& selection, Purpose purpose);
    // Puts the items' data on the clipboard; false, and the clipboard
    // untouched, when there is nothing to write.
    static bool writeItems(const QList<MivFileDataPtr>& items, Purpose purpose,
                           QClipboard::Mode mode = QClipboard::Clipboard);
    static void clearClipboard(QClipboard::Mode mode = QClipboard::Clipboard);

    static ItemData itemDataOf(const QMimeData* data);
    static bool offersItems(const QMimeData* data) { return itemDataOf(data).offersItems(); }
    // The data holds a URI list that reading makes nothing for (another
    // program's, or the local part of our own promise).
    static bool offersUriList(const QMimeData* data);

    // The path keys of the private type, the file paths of a URI list's
    // file URLs (decoded losslessly) and its other URLs; entries that are
    // malformed or could name a wrong file are left out and logged.
    static QStringList itemPathsOf(const QByteArray& itemKeys);
    static QStringList filePathsOf(const QByteArray& uriList);
    static QList<QUrl> urlsOf(const QByteArray& uriList);
    static QStringList itemPathsOf(const QMimeData* data)
    {
        return itemPathsOf(itemDataOf(data).itemKeys.value_or(QByteArray()));
    }
    static QStringList filePathsOf(const QMimeData* data)
    {
        return filePathsOf(itemDataOf(data).uriList.value_or(QByteArray()));
    }
    static QList<QUrl> urlsOf(const QMimeData* data) { return urlsOf(itemDataOf(data).uriList.value_or(QByteArray())); }

    // Items from the data: the private type, then the file paths of the URI
    // list, then its other URLs as fresh items (a root item replaced by its
    // root file); empty when none gives an item. Makes and refreshes items,
    // so the ItemData form is for workers.
    static QList<MivFileDataPtr> resolveFileDataFromMimeData(const QMimeData* data);
    static QList<MivFileDataPtr> resolveFileData(const ItemData& data);
    static QList<MivFileDataPtr> resolveFileDataFromPaths(const QStringList& paths);

    // The items' names, or their path keys, one a line (no line break after
    // the last), as the clipboard's text; an empty text leaves it untouched.
    static void copyDataNamesToClipboard(const QList<MivFileDataPtr>& items);
    static void copyDataPathsToClipboard(const QList<MivFileDataPtr>& items);
    // The URLs of the URL-addressed items (others are skipped), one a line,
    // never with a password.
    static QString urlTextOf(const QList<MivFileDataPtr>& items);
    static void copyDataUrlsToClipboard(const QList<MivFileDataPtr>& items);
};
