#pragma once

#include "FileData/IMivFile.h"
#include "FileData/MivFileDataTypes.h"
#include "platform/StripedLocks.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "FileData/MivColorDefinition.h"

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class IMivCalculateSizeDelegate;
class IMivFileDataUpdateDelegate;
class MivEventLoopOperation;
class IMivFileWatcherContextDelegate;
class QMimeData;

namespace plat {
class Error;
class Operation;
}

// The private MIME type of items in drag and clipboard data; its value keeps the name earlier versions read.
inline constexpr const char* MivFileDataMimeType = "MivFileDataPboardType";

// The base of every file item. It holds the attributes all kinds share and
// answers every operation with a neutral default; each kind overrides what
// it supports.
//
// Threads: one item object is shared by every panel that shows it, while
// listing, lazy-load and size workers fill it. Every mutable field is read
// and written only through its accessor: text, date, list and pointer fields
// under the item's stripe of plat::StripedLocks (held just for the copy; a
// getter answers a copy), flags and sizes as atomics. The blocked counter is
// a field under the same stripe; the item's monitor (for the permission
// snapshot) is its stripe of the recursive table. No overridable operation
// runs under either: values are computed first, then stored under the lock.
//
// Memory: a folder may list hundreds of thousands of items, so an item keeps
// inline only what every listed item has (name, parent, icon, size, flags)
// and the rest in one side structure made on the first write of one of its
// fields. The display name and the extension are derived from the name
// unless they were set to something else.
//
// Ownership: an item owns its parent and its panel parent; nothing points
// from a folder to its children. Watchers are held weakly.
//
// Creation is two-phase: the constructor only sets fields; whatever must
// call overridable operations runs after construction (factory or create()).
class MivFileData : public virtual IMivFile, public std::enable_shared_from_this<MivFileData>
{
public:
    // Size markers held in size().
    static constexpr qint64 kSizeNewItem = -101;           // nothing known yet; shown empty
    static constexpr qint64 kSizeCalculating = -100;       // folder size calculation under way; "--"
    static constexpr qint64 kSizeFolderNotCounted = -99;   // "<DIR>"
    static constexpr qint64 kSizeLinkToFolder = -98;       // "<LNK>"
    static constexpr qint64 kSizeNotCalculated = -2;       // a package; "---"
    static constexpr qint64 kSizeUpFolder = -1;            // the ".." row; shown empty

    MivFileData();
    ~MivFileData() override;

    // Makes an item in two phases: the constructor only sets fields, then
    // didCreate runs the steps that call overridable operations (a root
    // refreshes itself when made). Kinds are made through here.
    template <class T, class... Args>
    static std::shared_ptr<T> makeItem(Args&&... args)
    {
        auto item = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<MivFileData*>(item.get())->didCreate();
        return item;
    }
    MivFileData(const MivFileData&) = delete;
    MivFileData& operator=(const MivFileData&) = delete;

    // --- Extension slots: the layers above fill these for every item ---
    // Runs a back-end request on a new background operation queue
    // ("com.quorvex.run-loop-operation-queue") and waits until it has
    // finished (turning the main loop meanwhile on the main thread). Its
    // error goes to errorRes, or without one is presented; false then. No
    // operation: false, with an error in errorRes.
    virtual bool performOperation(const std::shared_ptr<MivEventLoopOperation>& operation, plat::Error* errorRes);
    // The ".." row answers true.
    virtual bool isUpFolderData() const;
    // The thumbnail view's item: identity, representation and its kind,
    // version and title. Null / 0 here: the item has no thumbnail.
    virtual QString imageUID() const;
    virtual QString imageRepresentationType() const;
    virtual QVariant imageRepresentation() const;
    virtual quint64 imageVersion() const;
    virtual QString imageTitle() const;
    // Every item can be selected in the thumbnail view unless a kind says not.
    virtual bool isSelectable() const;
    // The colouring rules of the settings: the colour of the first rule
    // that matches the item and has a colour, which also becomes its
    // defColor; invalid (defColor left alone) when none does. Reads the
    // permissions, so it runs where the item's lazy data is loaded.
    virtual QColor calculateColor();
    // Whether the rule matches that name with those permissions, taken in
    // the symbolic form whatever format the permission column shows.
    virtual bool checkColorDefinition(const MivColorDefinitionPtr& definition, const QString& against,
                                      const PermsDataPtr& perms);
    // The permission text the rules match: the symbolic form ("-rwxr-xr-x"),
    // "---" without permission information.
    static QString symbolicPermissions(const PermsDataPtr& perms);

    // --- Identity (the base compares addresses; URL and local items compare what they name) ---
    virtual bool isEqual(const MivFileData* other) const;
    virtual quint64 hash() const;
    virtual QString description() const;

    // --- Lazy loading (common behaviour) ---
    virtual bool refreshForSortCriterion(const std::optional<plat::SortCriterion>& sortCriterion);
    virtual void updateLazyLoadedData(const MivLazyLoadDataPtr& lazyData);
    virtual MivLazyLoadDataPtr doLazyLoad(const QString& sortKey, const QSet<QString>& hidden);
    virtual MivLazyLoadDataPtr prepareForLazyLoad(const QString& sortKey, const QSet<QString>& hidden);
    quint64 baseHashNumber() const;
    // The stored parent, without the resolution parent() does in subclasses.
    MivFileDataPtr parentProperty() const;
    virtual void lazyLoadData(const MivLazyLoadDataPtr& lazyData);

    // --- Keys ---
    QString pathKey() const override;
    QString fullSavingKey() const override;
    QString savingKey() const override;

    // --- Rename and make rules ---
    bool renameOverwriteEnabled() const override;
    virtual bool makeFolderAllowed() const;
    virtual bool makeFileAllowed() const;
    virtual bool showContentAllowed() const;
    virtual bool renameAllowed() const;
    void close() override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    virtual bool checkNameBeforeRename(const QString& newName) const;
    virtual bool canSetUserAndGroup() const;
    virtual bool canSetPermissions() const;
    virtual bool canSetModDate() const;
    // Null: the rename field starts with the last component of sourcePath.
    virtual QString originalNameForRename() const;
    virtual bool emptyFileNameAllowed() const;
    virtual bool shouldRename() const;
    virtual bool rename(const QString& newName, bool withRefresh, plat::Error* error);
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;

    // --- Capabilities and kind ---
    bool executable() const override;
    bool deletable() const override;
    bool readable() const override;
    bool writable() const override;
    bool hidden() const override;
    bool link() const override;
    bool folder() const override;
    bool exists() const override;
    int sortKey() const override;
    QString folderNameSortKey() const override;
    QString displayInfo() const override;
    QString sourcePath() const override;
    QString realPath() const override;

    // --- Blocking change notices while an operation works in the folder ---
    virtual bool blocked() const;
    virtual void setBlocked(bool blocked);

    // --- Permissions dialog: absent lists mean "no list" ---
    virtual std::optional<QStringList> availableUsers(bool systemAccounts) const;
    virtual std::optional<QStringList> availableGroups(bool systemAccounts) const;

    virtual QString nameForContext() const;
    virtual QByteArray bytes(quint64 count);
    virtual QString contextPath();
    // Tells the watching panels that the content changed.
    virtual void refreshContextView(const MivFileDataPtr& selection);
    virtual bool isFolder() const;
    // true when the item adopts IMivLocalFile.
    bool isLocalFile() const;
    // isLocalFile, and the item is a URL item.
    bool isLocalURLFile() const;
    virtual void resolveExtension();
    // Whether the source path's last part is the item's own name, known
    // without making the path: its extension is then the name's.
    virtual bool sourcePathEndsWithName() const { return false; }
    void clearCache() override;
    void refresh() override;

    // --- Icons ---
    virtual void lazyLoadIcon();
    virtual MivIconDescriptorPtr resolveLinkIconForImage(const MivIconDescriptorPtr& image) const;
    virtual void initIcon();

    // The stored values, without the lazy reading subclasses' getters do.
    QStringList pureTags() const;
    std::optional<qint64> pureLabelNumber() const;
    QString pureName() const;

    virtual void updateName(const QString& name);
    void setName(const QString& name) override;
    // How many times an item's name has changed in this process since it
    // was made: what was computed from names read before an unchanged count
    // still holds (a panel's sort keys).
    static quint64 nameChanges();
    // Hook before an info panel shows the item.
    virtual void requestDataForFileInfo();

    // --- Sizes ---
    quint64 calculateSize();
    virtual bool updateFolderSizeState();
    void updateSizeInBackground(const std::shared_ptr<IMivFileDataUpdateDelegate>& delegate);
    virtual void updateSize(const std::shared_ptr<IMivFileDataUpdateDelegate>& delegate);
    virtual void updateSize(const std::shared_ptr<IMivFileDataUpdateDelegate>& delegate, bool inBackground);
    virtual quint64 calculateSizeWithDelegate(const std::shared_ptr<IMivCalculateSizeDelegate>& delegate);
    virtual qint64 doCalculateSizeWithDelegate(const std::shared_ptr<IMivCalculateSizeDelegate>& delegate);

    void initializeDataIcon() override;
    virtual bool imageNotResolved() const;
    virtual MivIconDescriptorPtr resolveIcon() const;
    virtual void updateIconImage(const MivIconDescriptorPtr& icon);

    // --- Summary and permissions ---
    virtual QString shortInfo();
    virtual PermsDataPtr perms();
    void permsUpdated();
    virtual void updateModDate(const QDateTime& date);
    // updateModDate that tells whether the date was set. An item that cannot
    // take a date is left alone and counts as done.
    virtual bool applyModDate(const QDateTime& date, plat::Error* error);
    // Owner and group are the permissions dialog's titles ("name (id): real name");
    // null titles leave them as they are.
    virtual bool updatePosix(const std::optional<qint64>& posix, const QString& userID, const QString& groupID,
                             plat::Error* error);
    void setPosix(const std::optional<qint64>& posix) override;

    // true when opening is handled here (a file); false lets the panel enter (a folder).
    virtual bool doOpen();
    bool activate() override;

    // --- Listing ---
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    QList<MivFileDataPtr> listElements(bool hidden, const std::optional<plat::SortCriterion>& sortData,
                                       const MivFileCallback& callback, plat::Error* errorRes) override;
    QList<MivFileDataPtr> listElements(bool hidden, const MivFileCallback& callback, plat::Error* errorRes) override;

    // --- Clipboard (items are never made from clipboard data) ---
    virtual QStringList writableTypesForMimeData(const QMimeData* mimeData) const;
    virtual int writingOptionsForType(const QString& type, const QMimeData* mimeData) const;
    virtual QVariant mimeDataValueForType(const QString& type) const;
    static QStringList readableTypesForMimeData(const QMimeData* mimeData);
    static int readingOptionsForType(const QString& type, const QMimeData* mimeData);
    static MivFileDataPtr createWithMimeDataValue(const QVariant& propertyList, const QString& type);

    // --- Stored fields ---
    virtual bool loaded() const;
    virtual void setLoaded(bool loaded);
    virtual bool processLoading() const;
    virtual void setProcessLoading(bool processLoading);
    virtual bool refreshed() const;
    virtual void setRefreshed(bool refreshed);
    virtual QString displayName() const;
    virtual QString tooltip() const;
    virtual void setTooltip(const QString& tooltip);
    virtual QByteArray headerData() const;
    virtual void setHeaderData(const QByteArray& headerData);
    std::optional<qint64> posix() const override;
    // The mode a local copy of the item gets when permissions are kept:
    // its own, unless a kind says otherwise.
    virtual std::optional<qint64> posixForLocalCopy() const { return posix(); }
    virtual QList<std::weak_ptr<IMivFileWatcherContextDelegate>> watchedDelegates() const;
    virtual void setWatchedDelegates(const QList<std::weak_ptr<IMivFileWatcherContextDelegate>>& watchedDelegates);
    // The watcher list is a mutable array its users change in place; these
    // change it under the field lock. Adding a watcher twice keeps one entry.
    void addWatchedDelegate(const std::shared_ptr<IMivFileWatcherContextDelegate>& watcher);
    void removeWatchedDelegate(const std::shared_ptr<IMivFileWatcherContextDelegate>& watcher);
    virtual bool calculatingSize() const;
    virtual void setCalculatingSize(bool calculatingSize);
    QVariant fileIdent() const override;
    void setFileIdent(const QVariant& fileIdent) override;
    std::optional<qint64> labelNumber() const override;
    void setLabelNumber(const std::optional<qint64>& labelNumber) override;
    QStringList tags() const override;
    void setTags(const QStringList& tags) override;
    QString owner() const override;
    void setOwner(const QString& owner) override;
    QString group() const override;
    void setGroup(const QString& group) override;
    QString extension() const override;
    void setExtension(const QString& extension) override;
    QString name() const override;
    MivIconDescriptorPtr icon() const override;
    void setIcon(const MivIconDescriptorPtr& icon) override;
    QString type() const override;
    void setType(const QString& type) override;
    qint64 size() const override;
    void setSize(qint64 size) override;
    qint64 physicalSize() const override;
    void setPhysicalSize(qint64 physicalSize) override;
    QString utiType() const override;
    void setUtiType(const QString& utiType) override;
    QDateTime addedDate() const override;
    void setAddedDate(const QDateTime& date) override;
    QDateTime stateChangeDate() const override;
    void setStateChangeDate(const QDateTime& date) override;
    QDateTime lastAccessDate() const override;
    void setLastAccessDate(const QDateTime& date) override;
    QDateTime creationDate() const override;
    void setCreationDate(const QDateTime& date) override;
    QDateTime modificationDate() const override;
    void setModificationDate(const QDateTime& date) override;
    virtual MivFileDataPtr parent() const;
    virtual void setParent(const MivFileDataPtr& parent);
    virtual MivFileDataPtr uiParent() const;
    virtual void setUiParent(const MivFileDataPtr& uiParent);
    QString linkPath() const override;
    void setLinkPath(const QString& linkPath) override;
    virtual QColor defColor() const;
    virtual void setDefColor(const QColor& defColor);
    virtual void setShortInfo(const QString& shortInfo);

protected:
    // The second phase of creation (see makeItem); nothing in the base.
    virtual void didCreate() {}

    // Lists what source lists as this item's own entries: each names this
    // item as its parent, so going up leads back here (a place or a mounted
    // share stands for the folder it lists through).
    bool listElementsOfAsOwn(const MivFileDataPtr& source, QList<MivFileDataPtr>& array,
                             const MivListFilesParams& params, const MivFileCallback& callback, plat::Error* errorRes);

    // The item's monitor: the recursive lock the model names for the
    // permission snapshot (and, in URL items, the path key).
    plat::RecursiveMutex& monitor() const { return plat::StripedLocks::recursiveForAddress(this); }
    // The item's stripe lock, which guards its fields (MIV_GUARDED_BY(fieldLock())).
    plat::Mutex& fieldLock() const { return plat::StripedLocks::forAddress(this); }

    // Marks the item the calling thread is making, for the scope: one it has
    // just made and handed to nobody, as a listing's builder holds each
    // child until the child is complete. No other thread can reach such an
    // item, so FieldLock takes no stripe for it; whatever hands the item on
    // afterwards (a queue, a lock) orders those writes before any other
    // thread's reads, which ThreadSanitizer sees as it sees any hand-off.
    class MakingHere
    {
    public:
        explicit MakingHere(const MivFileData* item)
            : m_previous(std::exchange(s_madeHere, item))
        {
        }
        ~MakingHere() { s_madeHere = m_previous; }
        MakingHere(const MakingHere&) = delete;
        MakingHere& operator=(const MakingHere&) = delete;

    private:
        const MivFileData* m_previous;
    };

    // Holds the item's stripe for the scope, unless the calling thread is
    // making the item (MakingHere). It may be released early.
    class MIV_SCOPED_CAPABILITY FieldLock
    {
    public:
        // The analysis takes the stripe as held either way: no other thread
        // reaches an item being made.
        explicit FieldLock(const MivFileData* item) MIV_ACQUIRE(item->fieldLock()) MIV_NO_THREAD_SAFETY_ANALYSIS
            : m_stripe(item == s_madeHere ? nullptr : &item->fieldLock())
        {
            if (m_stripe)
                m_stripe->lock();
        }
        ~FieldLock() MIV_RELEASE() MIV_NO_THREAD_SAFETY_ANALYSIS { unlock(); }
        FieldLock(const FieldLock&) = delete;
        FieldLock& operator=(const FieldLock&) = delete;

        void unlock() MIV_RELEASE() MIV_NO_THREAD_SAFETY_ANALYSIS
        {
            if (m_stripe)
                std::exchange(m_stripe, nullptr)->unlock();
        }

    private:
        plat::Mutex* m_stripe;
    };

    // Field access under this item's stripe lock, for a field of this class
    // or of a kind (readField(&Kind::_field)). Never call into another item
    // or post to another thread while a stripe lock is held. The old value
    // is destroyed after the lock is released.
    template <class Owner, class T>
    T readField(T Owner::*field) const
    {
        FieldLock lock(this);
        return static_cast<const Owner*>(this)->*field;
    }
    template <class Owner, class T>
    void writeField(T Owner::*field, std::type_identity_t<T> value)
    {
        {
            FieldLock lock(this);
            std::swap(static_cast<Owner*>(this)->*field, value);
        }
    }

    void setDisplayName(const QString& displayName);
    // Called by updateName, with no lock held, before the name changes: a
    // kind that derives something from the name keeps its value first.
    virtual void willChangeName() {}
    // updateName without that call, for constructors.
    void storeName(const QString& name);
    // The name field itself; only under this item's stripe lock.
    const QString& nameField() const MIV_REQUIRES(fieldLock()) { return _name; }
    // The refresh's steps for an extension and a display name that follow
    // the name: each marks the field as the name's, as setExtension and
    // setDisplayName do when given what the name gives, without making that
    // text only for it to be compared and dropped.
    void takeExtensionFromName();
    void setDisplayNameToStemOf(const QString& name);
    QString ctxPath() const;
    // The operation the current thread works for has been cancelled.
    static bool hasCancelledOperation();
    // This item as a shared pointer; null for an item no shared_ptr owns.
    MivFileDataPtr selfPtr();
    void setCtxPath(const QString& ctxPath);
    QString storedShortInfo() const;
    PermsDataPtr permsData() const;
    void setPermsData(const PermsDataPtr& permsData);

private:
    // The fields most items never set, allocated on the first write of one
    // (defined with the accessors in MivFileData.cpp).
    struct SideFields;
    template <class T>
    T readSide(T SideFields::*field) const;
    template <class T>
    void writeSide(T SideFields::*field, T value);
    // Under the stripe lock: the structure, or null; made when absent.
    SideFields* sideFields() const MIV_REQUIRES(fieldLock()) { return _side.load(std::memory_order_relaxed); }
    SideFields& madeSideFields() MIV_REQUIRES(fieldLock());

    // How the display name and the extension follow the name, so the common
    // case stores no second string (under the stripe lock, with _name).
    enum class DisplayNameSource : quint8 { Stored, Name, NameWithoutExtension };
    enum class ExtensionSource : quint8 { Stored, Name };

    // Inline: what every listed item has. Guarded by the stripe lock unless atomic.
    QString _name MIV_GUARDED_BY(fieldLock());
    MivFileDataPtr _parent MIV_GUARDED_BY(fieldLock());
    MivFileDataPtr _uiParent MIV_GUARDED_BY(fieldLock());  // every listing sets it: in the side structure it made one per item
    MivIconDescriptorPtr _icon MIV_GUARDED_BY(fieldLock());
    // Made once, under the stripe lock, and kept until the item goes; read
    // without the lock only to see that it is not there yet (readSide).
    std::atomic<SideFields*> _side{nullptr};
    std::atomic<qint64> _size{kSizeNewItem};
    // Counts the drops of the permission snapshot (under the monitor), so a
    // snapshot made while a refresh dropped the old one is not stored. 16
    // bits: a snapshot would need 65,536 refreshes during its own making to
    // be mistaken, and the item fits a smaller heap chunk (the physical size
    // and the blocked counter, which few items set, live in SideFields).
    quint16 _permsGeneration MIV_GUARDED_BY(monitor()) = 0;
    std::atomic<bool> _loaded{false};
    std::atomic<bool> _processLoading{false};
    std::atomic<bool> _refreshed{false};
    std::atomic<bool> _calculatingSize{false};
    DisplayNameSource _displayNameSource MIV_GUARDED_BY(fieldLock()) = DisplayNameSource::Stored;
    ExtensionSource _extensionSource MIV_GUARDED_BY(fieldLock()) = ExtensionSource::Stored;

    // The item the calling thread is making (MakingHere), or null.
    static inline constinit thread_local const MivFileData* s_madeHere = nullptr;
};
