#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The lists of places that the desktop shares between programs, as the
// sidebar's groups read them:
// - favourites: the GTK bookmarks file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks,
//   one "URI[ label]" a line), read and written;
// - favourite volumes: the drive list of the volume model;
// - recent documents: $XDG_DATA_HOME/recently-used.xbel, read only.
// Cloud items and recent applications have no source here: create() gives
// none for them, and their groups are absent.
//
// Both files belong to other programs as much as to this one. A line that
// cannot be used (malformed, huge, not UTF-8) is skipped and logged; an
// unreadable file gives no items; a change is made on the file as it is at
// that moment (read, changed, written through plat::ReplacingFile), with
// every line it does not touch kept byte for byte, so a write never loses
// a bookmark, not even one this program could not read.
//
// The seed tells whether a list may have changed since a snapshot: for a
// file, a digest of its status (inode, size, change and modification
// times); the volume list's seed never changes, its group is rebuilt on the
// disk manager's notice. Snapshots and changes may run on any thread.
class MivSharedFileList
{
public:
    // Type strings, also the keys the sidebar saves per group.
    static const QString kFavoriteItems;
    static const QString kFavoriteVolumes;
    static const QString kRecentApplicationItems;
    static const QString kRecentDocumentItems;

    // Longest bookmarks line that is read; a longer one is kept but unused.
    static constexpr qsizetype kMaxLineLength = 16 * 1024;
    // The recent documents shown: the most recently changed ones.
    static constexpr int kRecentDocumentCount = 10;

    struct Item
    {
        // The bookmark's label, else the last part of its path (or its host).
        QString displayName;
        QUrl url;
        // The volume item of a volume list's entry.
        MivFileDataPtr object;
    };

    struct Bookmark
    {
        QUrl url;
        // Empty when the line has none.
        QString label;
        // The line's index in the file (0-based), so edits address it.
        int line = -1;
    };

    struct RecentDocument
    {
        QUrl url;
        QString title;
        // As written (ISO 8601), so it orders as text.
        QString modified;
    };

    // The parsers of the two files; bad entries are left out and logged.
    static QList<Bookmark> parseBookmarks(const QByteArray& bytes);
    static QList<RecentDocument> parseRecentlyUsed(const QByteArray& bytes);
    // A bookmarks line for the URL (and label, when not empty), without the
    // line break; the parser reads it back to the same URL and label.
    static QByteArray bookmarkLine(const QUrl& url, const QString& label = {});

    static QString bookmarksPath();
    static QString recentlyUsedPath();

    // None for a type without a source on this system.
    static std::shared_ptr<MivSharedFileList> create(const QString& type);
    ~MivSharedFileList();

    QString type() const { return m_type; }
    // The file behind the list; empty for the volume list.
    QString path() const { return m_path; }
    bool isWritable() const { return m_type == kFavoriteItems; }

    quint32 seed() const;
    // The list's items with the seed read before them, so a change during
    // the read makes the next comparison differ; none when the file cannot
    // be read (a missing file is an empty list).
    std::optional<QList<Item>> snapshot(quint32* seed = nullptr) const;

    // Changes of the favourites, by URL. `after` is the bookmark after which
    // the new or moved one goes; none puts it first. An `after` that is not
    // in the file any more puts it last. False, with an error of the
    // program's domain, when the file cannot be read or written, when the
    // list is read-only, or when the bookmark to move or remove is not there.
    bool insertURL(const QUrl& url, const std::optional<QUrl>& after, plat::Error* error);
    bool moveURL(const QUrl& url, const std::optional<QUrl>& after, plat::Error* error);
    bool removeURL(const QUrl& url, plat::Error* error);

    // Calls back, on a watcher thread, when the file may have changed; once
    // per list. The watch ends with the list.
    void watch(std::function<void()> changed);

    MivSharedFileList(const MivSharedFileList&) = delete;
    MivSharedFileList& operator=(const MivSharedFileList&) = delete;

private:
    MivSharedFileList(QString type, QString path);

    // The file's lines as read, without their line breaks.
    std::optional<QList<QByteArray>> readLines(plat::Error* error) const;
    bool writeLines(const QList<QByteArray>& lines, plat::Error* error) const;
    using Edit = std::function<bool(QList<QByteArray>& lines, const QList<Bookmark>& marks, plat::Error* error)>;
    bool edit(const Edit& change, plat::Error* error);

    const QString m_type;
    const QString m_path;
    std::atomic<quint64> m_watch{0};
};
