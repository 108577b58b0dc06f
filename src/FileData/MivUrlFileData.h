#pragma once

#include "FileData/IMivRemovable.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/MivDefaultCopyFileData.h"
#include "FileData/MivSharedText.h"

#include <QUrl>

#include <atomic>
#include <optional>

// An item addressed by a URL: its name, key and parent come from the URL, it
// compares and hashes by URL, and it renames by sub-paths. The base of the
// local and the remote items.
//
// Made in two phases: createWithURL<T>(url, withRefresh) constructs the item
// with its URL, then runs didCreateWithURL (which refreshes when asked).
//
// A plain file URL ("file://" and an absolute path, nothing else) is kept as
// its path: the path is the key, the source path and the source of the name
// and the parent, and the URL is built from it once, on first request.
// Listings make such items by the hundred thousand, and a read of the name
// or key must not decode a URL. Any other URL is kept as given.
class MivUrlFileData : public MivDefaultCopyFileData, public virtual IMivRemovable, public virtual IMivUrlFile
{
public:
    explicit MivUrlFileData(const QUrl& url);
    // A local item made from its absolute path, without a URL to decode (a
    // relative path is taken as its file URL would take it).
    struct LocalPath
    {
        QString path;
    };
    explicit MivUrlFileData(const LocalPath& local);
    // An item whose URL is derived from the start (see deriveFileURL): a
    // listed child named so that its URL is its folder's URLs' for the
    // name. No URL is made and decoded for it; its kind gives the URL, from
    // settings it is given before anything asks for its address.
    struct DerivedName
    {
        QString name;
    };
    explicit MivUrlFileData(const DerivedName& derived);

    template <class T>
    static std::shared_ptr<T> createWithURL(const QUrl& url, bool withRefresh = true)
    {
        auto item = std::make_shared<T>(url);
        static_cast<MivUrlFileData*>(item.get())->didCreateWithURL(withRefresh);
        return item;
    }
    // The same for a local path; T has a constructor taking LocalPath.
    template <class T>
    static std::shared_ptr<T> createWithPath(const QString& path, bool withRefresh = true)
    {
        auto item = std::make_shared<T>(LocalPath{path});
        static_cast<MivUrlFileData*>(item.get())->didCreateWithURL(withRefresh);
        return item;
    }
    // The same for a derived item, made without a refresh (its kind has
    // not been told its URLs yet); T has a constructor taking DerivedName.
    template <class T>
    static std::shared_ptr<T> createDerived(const QString& name)
    {
        auto item = std::make_shared<T>(DerivedName{name});
        static_cast<MivUrlFileData*>(item.get())->didCreateWithURL(false);
        return item;
    }

    using MivFileData::rename;

    plat::Error remove() override;
    quint64 hash() const override;
    bool isEqual(const MivFileData* other) const override;
    // A new URL: drops the cached attributes and the name, recomputes the key
    // and the description URL, and refreshes the item.
    virtual void setFileURL(const QUrl& url);
    // Recomputes the key from the address. The key is kept current whenever
    // the address changes, so callers need this only after changing what a
    // key is made from.
    void resolvePathkey();
    // The description URL is derived from the address when a description is
    // made; nothing is kept to update.
    void updatePrintURL();
    bool exists() const override;
    bool link() const override;
    void setLink(bool link);
    void setHiddenFlag(std::optional<bool> hidden);
    bool hidden() const override;
    void setFolder(bool folder);
    bool folder() const override;
    QUrl realURL() const override;
    QString sourcePath() const override;
    bool sourcePathEndsWithName() const override;
    QString displayInfo() const override;
    QString pathKey() const override;
    qint64 doCalculateSizeWithDelegate(const std::shared_ptr<IMivCalculateSizeDelegate>& delegate) override;
    // The stored parent, without the resolution parent() does.
    MivFileDataPtr assignedParent() const;
    MivFileDataPtr parent() const override;
    // Told about the parent just made for this item; a hook for kinds.
    virtual void updateParentData(const MivFileDataPtr& parent);
    MivFileDataPtr resolveParent();
    MivFileDataPtr resolveParentForURL(const QUrl& url);
    void refresh() override;
    bool renameAllowed() const override;
    // Renames the item from one sub-path to another; the back-ends do it.
    virtual bool rename(const QString& fromSubpath, const QString& toSubpath, bool withRefresh, plat::Error* error);
    QString name() const override;
    bool checkNameBeforeRename(const QString& newName) const override;
    bool rename(const QString& newName, bool withRefresh, plat::Error* error) override;
    // The folder that really holds the item (through search results and roots).
    MivFileDataPtr realParent() const;
    void clearCache() override;
    // A resource value of the URL ("IsHiddenKey", "IsDirectoryKey");
    // invalid when it cannot be read.
    QVariant WSSResourceValueForKey(const QString& key, const QUrl& url) const;
    virtual void calculateHiddenFlag();
    QString description() const override;
    QString subpathForPath(const QString& path) const;
    QString subpathForPath(const QString& path, const QString& base) const;
    QUrl suburlForPath(const QString& path) const;
    QUrl suburlForPath(const QString& path, const QString& base) const;
    // The URLs of the folder's children (hidden ones only when asked; folders
    // only without files); what was listed also after an error.
    virtual QList<QUrl> listURLElements(bool hidden, bool incFiles, plat::Error* errorRes);
    QUrl fileURL() const override;
    bool hasFileURL() const override;

protected:
    // The second phase of creation with a URL.
    virtual void didCreateWithURL(bool withRefresh);
    // A new address only: name, attributes and cache stay as they are (a
    // listed folder that takes its folder form keeps what the listing set).
    void storeFileURL(const QUrl& url) { assignAddress(url); }
    // Stores the cached hidden flag; for calculateHiddenFlag, which runs with
    // no lock held (it may read the file system).
    void cacheHiddenFlag(std::optional<bool> hidden) const;
    // The item has a path key (!pathKey().isEmpty()), without joining it.
    bool hasPathKey() const;
    // A path derived from the name is kept whole before the name changes.
    void willChangeName() override;
    // Keeps no URL of its own from now on when it holds url and is named
    // name: derivedFileURL() gives the URL when asked, until the address or
    // the name changes (the URL is then kept as given again). A listed
    // child's URL is its folder's and its name, which the item holds
    // already; a listing of a server's folder would otherwise keep a whole
    // URL for each of its items.
    // Answers whether it does.
    bool deriveFileURL(const QUrl& url, const QString& name);
    // The URL of an item that derives it; only called for those.
    virtual QUrl derivedFileURL() const;
    // The source path of an item that derives its URL, where the kind can
    // give it without making the URL (null: sourcePath decodes the URL).
    virtual QString derivedSourcePath() const;
    // Whether derivedSourcePath gives a path that ends in the item's own
    // name, told without making it.
    virtual bool derivedSourcePathEndsWithName() const;

private:
    // The address as one consistent copy.
    struct Address
    {
        // The key; for an item kept as its path, the path, or with leaf
        // set, the path's folder part (null for an entry of the root); for
        // a URL other than a file's, null (the key is made from the URL).
        QString key;
        // With a folder part: the rest of the path (the name).
        QString leaf;
        QUrl url;
        bool fromPath = false;

        // The path key: the path itself for an item kept as its path.
        QString pathKey() const;
        // The path split at its last "/" (false: it has none, all in last),
        // the same however the path is kept.
        bool pathParts(QStringView* folder, QStringView* last) const;
    };
    Address address() const;
    // The URL of a Derived item, made outside the lock; nullopt when the item
    // keeps its address itself (again).
    std::optional<QUrl> derivedURLNow() const;
    // derivedURLNow past its first look, for a caller that has seen the
    // item Derived under the lock: the URL made outside it, answered only
    // if the item still derives it once made.
    std::optional<QUrl> derivedURLIfStill() const;
    // Whether the item derives its URL now (one look under the lock).
    bool derivesURL() const;
    // The address of an item that keeps it itself (not Derived).
    Address keptAddress() const MIV_REQUIRES(fieldLock());
    bool hasAddress() const;
    void assignAddress(const QUrl& url);
    void assignPath(const QString& path);
    // The first address and name of a new item: a path whose last part is
    // the name is kept as its folder part, the name giving the rest.
    void initAddress(const QUrl& url);
    void initPath(const QString& path);
    // The item's path as a file URL's, or its URL's decoded path.
    QString itemPath() const;
    bool hiddenByName() const;

    // How the address is kept (under the stripe lock).
    enum class AddressKind : quint8 {
        // _url is the URL as given; _key is the path key of a file URL,
        // null for any other (its key, the URL's text without the
        // password, is made when asked: a listing of a server's folder
        // would keep a whole URL text for each of its items).
        Url,
        // _key is the path; _url is built from it on first request.
        Path,
        // The same, with _key holding the folder part of the path (before
        // its last "/"; null for an entry of the root) and the name the rest.
        // A listing makes one folder's items at a time, and they share one
        // folder text; the name is stored anyway, so a listed item keeps no
        // text of its own for its path. The whole path is joined when asked,
        // and kept whole before the name changes (willChangeName).
        FolderAndName,
        // _url and _key are empty; the URL is derivedFileURL(), made when
        // asked (outside the lock: it reads the item's fields).
        Derived,
    };

    // Guarded by the stripe lock (with the name, for FolderAndName).
    MivSharedText _key MIV_GUARDED_BY(fieldLock());
    mutable QUrl _url MIV_GUARDED_BY(fieldLock());
    AddressKind _kind MIV_GUARDED_BY(fieldLock()) = AddressKind::Url;
    std::atomic<bool> _folder{false};
    std::atomic<bool> _link{false};
    // kHiddenUnknown until calculated or set.
    static constexpr qint8 kHiddenUnknown = -1;
    mutable std::atomic<qint8> _hidden{kHiddenUnknown};
};
