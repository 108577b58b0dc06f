#pragma once

#include "FileData/IMivDraggable.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/FtpListParser.h"
#include "FileData/NetFileData/FtpMlsdFacts.h"
#include "FileData/NetFileData/MivFtpConnection.h"
#include "FileData/NetFileData/MivFtpCurlOptions.h"
#include "FileData/NetFileData/MivFtpItemAttributes.h"
#include "FileData/NetFileData/MivFtpItemSettings.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

inline constexpr const char* ksFtpFileOperationErrorDomain = "com.quorvex.MivFileOperationErrorDomain";
// Code of a command or path that cannot go on the wire: the encoding cannot
// hold it, or it holds a line break or NUL that would start another command.
inline constexpr qint64 kFtpTextCannotBeEncoded = -35;

class ChildUrlBuilder;
class FtpMlsdReader;

// A file or folder on an FTP server, addressed by an "ftp" URL that carries
// user and password. All items reached through one server connection share
// one MivFtpConnection; requests run on the calling thread under the
// connection's lock (never on the GUI thread: they wait for the network).
class MivFtpFileData : public MivRemoteFileData, public virtual IMivDraggable
{
public:
    // Receives the debug events of a quote request (type, bytes).
    using Collector = std::function<void(curl_infotype type, const char* data, size_t size)>;

    explicit MivFtpFileData(const QUrl& url);
    // A listed child, given its folder's URLs (adoptSettings) before its
    // address is asked for.
    explicit MivFtpFileData(const DerivedName& derived);
    ~MivFtpFileData() override;

    static QString remoteType();
    virtual QString itemRemoteType() const;
    // TLS is required for the whole session (FTPS subclasses).
    virtual bool requiresTls() const;

    // The file of certificate authorities that FTPS servers are checked
    // against instead of the system store (tests, mivo-fsop --ca-file).
    // Empty: the system store. The same setting serves HTTPS
    // (plat::CertificateAuthority).
    static void setCertificateAuthorityFile(const QString& path);
    static QString certificateAuthorityFile();

    bool checkSameConnectionAs(const MivRemoteFileData& other) const override;
    bool isKindOfClassOf(const MivRemoteFileData& item) const override;
    bool openRootForOwner(const MivFileDataPtr& owner) override;

    CURLcode operationPerform(char* errorBuffer, const MivFtpConnectionPtr& connection, plat::Error* error, int retries);
    CURLcode operationPerform(char* errorBuffer, const MivFtpConnectionPtr& connection, plat::Error* error);

    int connect(bool interactive, plat::Error* error) override;
    // The server's refusal to change into the folder (or to find it):
    // connecting logs in and then enters the item's folder.
    bool isLocationError(const plat::Error& error) const override;
    void setBlocked(bool blocked) override;
    bool active() const override;
    void close() override;
    void setDescriptor(const MivConnectionDescriptorPtr& descriptor) override;
    void reset();

    // The URL handed to libcurl: scheme "ftp", the password unescaped, path
    // and query escaped in the item's encoding, a trailing "/" kept. Null
    // when the path cannot be represented in the encoding.
    QByteArray prepareURL(const QUrl& url) const;

    // Runs the commands after logging in and changing to the URL's folder;
    // frees the list in every case.
    bool quote(curl_slist* commands, const MivFtpConnectionPtr& connection, const Collector& collector, const QUrl& url,
               plat::Error* error);
    bool quote(curl_slist* commands, const MivFtpConnectionPtr& connection, const QUrl& url, plat::Error* error);

    // Appends "COMMAND path" (one leading "/" of the path removed); a text
    // the encoding cannot hold, or one with CR, LF or NUL, is refused with
    // kFtpTextCannotBeEncoded and the list comes back unchanged.
    curl_slist* prepareCommand(const QString& command, const QString& path, curl_slist* headers, plat::Error* error) const;
    // kFtpTextCannotBeEncoded for a text the item's encoding cannot hold:
    // the message names that encoding, so the user sees which choice to
    // change.
    plat::Error textCannotBeEncodedError() const;
    // kFtpTextCannotBeEncoded for a name holding CR, LF or NUL.
    static plat::Error lineBreakError();

    void resolveExtraFeatures();
    void featuresResolved(const QStringList& lines);

    MivFtpConnectionPtr con() const;
    void setConnection(const MivFtpConnectionPtr& connection);
    quint64 encoding() const;
    void setEncoding(quint64 encoding);
    bool logEnabled() const;
    void setLogEnabled(bool enabled);
    bool keepAlive() const;
    void setKeepAlive(bool keepAlive);
    int mode() const;
    void setMode(int mode);
    bool infoFetched() const;
    void setInfoFetched(bool fetched);

    // --- Listing and item information ---

    // The children of the folder: LIST (with "-a" for hidden names), one
    // retry on a fresh control connection after a transfer failure, MLSD
    // facts merged by name.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    // The MLSD facts of the folder; nothing when MLSD failed, which is only
    // logged (servers without MLSD are common). The table is made with room
    // for as many entries and names' bytes as the folder's LIST gave.
    std::optional<FtpFactsTable> retrieveExtraData(qsizetype listedEntries = 0, qsizetype listedNameBytes = 0);
    // Parses the LIST bytes and builds the children on the "ftp-process-data"
    // queue while it asks MLSD; returns when every child is built.
    void processData(const QByteArray& data, QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                     const MivFileCallback& callback);
    // A name that is not ASCII, read as Mac OS Roman, is read again in the
    // item's encoding when its bytes are valid there.
    QString resolveNameEnc(const QString& name) const;
    // A child for a listed entry (null entry: only the name is known). Its
    // URL is made from the entry's bytes, never from the decoded name.
    MivFileDataPtr createChild(const QString& name, const FtpListEntry* entry);
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    void refreshWithParent(const MivFileDataPtr& parent, const MivFtpConnectionPtr& connection,
                           const FtpListEntry* entry);
    void refreshWithData(const FtpListEntry* entry);
    void refreshExtraData(const FtpFacts& facts);
    void refresh() override;

    // What a listing sets on every child lives in the item itself, not in
    // the structure of rarely set fields, which is several times their size:
    // a folder of 100,000 entries would make one for each.
    QDateTime modificationDate() const override;
    void setModificationDate(const QDateTime& date) override;
    QString owner() const override;
    void setOwner(const QString& owner) override;
    QString group() const override;
    void setGroup(const QString& group) override;
    std::optional<qint64> posix() const override;
    void setPosix(const std::optional<qint64>& posix) override;
    qint64 physicalSize() const override;
    void setPhysicalSize(qint64 physicalSize) override;
    // The base's summary reads the date it stores itself: it gets this
    // item's date first.
    QString shortInfo() override;
    // The URL can be entered as a folder.
    bool checkLink(const QUrl& url);
    // Kind, size and date from a header-only request; failures are shown.
    bool reloadData();
    bool refreshData(bool folderForm);
    // Reads the last header-only request's file time and length off the
    // connection's handle (under its lock, right after the request).
    void refreshInfo(const MivFtpConnectionPtr& connection);
    bool checkExistWithContext(const MivCopyContextPtr& context) override;
    bool exists() const override;
    // libcurl's write callback of listings: appends to a ListingBuffer and
    // stops the transfer past its limit.
    static size_t listElementsCallback(char* data, size_t size, size_t count, void* buffer);

    // Seconds a listing's data connection may stay silent before the
    // request fails as timed out; tests lower it.
    static long listingStallSeconds();
    static void setListingStallSeconds(long seconds);

    // --- Transfers ---

    // A loader that reads this file for the copy engine.
    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    // A loader that writes this file: under a hidden temporary name in its
    // folder, renamed over this name once the whole source has passed.
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override;
    // Closes the connection the operation's transfers shared (the context's
    // "handle" entry) and removes the entry; on the GUI thread the close
    // itself, which may wait for the server, runs on a worker.
    void closeContext(const MivCopyContextPtr& context) override;
    // Removes a temporary that an upload left in the folder (a URL in
    // folder form); false while the server cannot be reached, true once it
    // is gone or the server refused for good.
    bool removeLeftover(const MivFtpConnectionPtr& connection, const QUrl& folderURL, const QString& name);
    // Removes what cut uploads of this process left in the folder, over
    // the connection (MivFtpLeftovers); the first step of a listing or an
    // upload there.
    void removeLeftoversIn(const MivFtpConnectionPtr& connection, const QUrl& folderURL);

    // --- Item commands and capabilities (MivFtpFileData_Commands.cpp) ---
    //
    // Every change is one list of raw commands run after libcurl has logged
    // in and changed to a folder (the quote request), except the empty file,
    // which is an upload of no bytes. Each line goes through prepareCommand,
    // so a name with CR, LF or NUL fails with kFtpTextCannotBeEncoded before
    // anything is sent. A copy context's "handle" connection, when there is
    // one, is used instead of the item's own.

    using MivDefaultCopyFileData::copyAttributes;
    using MivDefaultCopyFileData::makeFolderWithName;
    using MivRemoteFileData::rename;

    // Deletes the item: a folder is emptied depth first (hidden entries too,
    // links removed as links, never entered) by one request on its parent
    // folder; the server's first refusal ends it there. A closed connection
    // fails with -300 and sends nothing.
    plat::Error remove() override;
    // Appends the commands that delete the item under `path` (relative to
    // the request's folder); lists folders to do so. Null with the error
    // when a folder cannot be listed or a line cannot be sent; the list is
    // freed then.
    curl_slist* removePath(const QString& path, curl_slist* header, plat::Error* error);
    // RNFR and RNTO in the parent folder, on a connection opened for the
    // rename when it was closed (and closed again after). With refresh the
    // item takes the new URL and name; a folder stays a folder.
    bool rename(const QString& newName, bool withRefresh, plat::Error* error) override;
    // An empty file by an upload of no bytes (an existing file of that name
    // would be emptied: callers check the name first).
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, const MivCopyContextPtr& context,
                                      plat::Error* error) override;
    // "SITE CHMOD" with the three octal digits of the mode. The item takes
    // the mode whatever the server answered. Without an out-parameter a
    // failure is shown. true when the server took it.
    bool setPosix(const std::optional<qint64>& mode, const MivCopyContextPtr& context, plat::Error* error);
    // The permissions dialog's change: setPosix without a context (owner
    // and group cannot be set over FTP).
    bool updatePosix(const std::optional<qint64>& posix, const QString& userID, const QString& groupID,
                     plat::Error* error) override;
    // Only the permissions, and only when asked for: FTP sets no dates.
    bool copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr& context,
                        plat::Error* error) override;
    // "SRFT" with the date (local time, "yyyyMMddHHmmss"); failures are
    // shown. The item takes the date either way. canSetModDate answers false,
    // so the user interface never offers it.
    void updateModTime(const QDateTime& date, const MivCopyContextPtr& context);
    // A parent made while going up is a folder named after its URL and
    // shares this item's connection.
    void updateParentData(const MivFileDataPtr& parent) override;
    bool canSetPermissions() const override;
    bool canSetModDate() const override;
    bool shouldRename() const override;
    bool renameOverwriteEnabled() const override;
    bool writable() const override;

    // The host named in errors and transcript lines.
    QString host() const;
    // The password of the item's URL (unescaped), to keep it out of texts.
    QString password() const;

protected:
    void didCreateWithURL(bool withRefresh) override;
    // The items of one connection are told of its reconnections through the
    // connection (MivFtpConnection::items) by one observer for all.
    bool observesReconnectionsItself() const override;
    // A listed child's URL: its folder's with its name joined.
    QUrl derivedFileURL() const override;
    // That URL's decoded path, joined without making the URL.
    QString derivedSourcePath() const override;
    bool derivedSourcePathEndsWithName() const override;
    // A header-only request on the url with one attempt; true on success.
    bool headerOnlyRequest(const QUrl& url, const MivFtpConnectionPtr& connection, plat::Error* error);

private:
    // How a LIST or MLSD request ended, beside its code.
    struct ListingOutcome
    {
        // The reply passed listingByteLimit().
        bool overflowed = false;
        // The server's last reply refused the request for good (5xx): asking
        // again on another connection would get the same answer.
        bool refused = false;
    };
    // The children of one listing, made from its LIST lines as they arrive
    // (defined with the listing).
    struct ListingRun;
    // One LIST or MLSD request on the connection's handle (under its lock);
    // the reply goes into *data, into *facts or to *run when given.
    CURLcode fetchListing(const MivFtpConnectionPtr& connection, const QByteArray& url, const char* command,
                          bool freshConnection, QByteArray* data, char* errorBuffer, ListingOutcome* outcome,
                          FtpMlsdReader* facts = nullptr, ListingRun* run = nullptr);
    // The LIST reply without the temporaries of uploads whose program has
    // ended, which it removes from the server.
    QByteArray withoutAbandonedTemporaries(const MivFtpConnectionPtr& connection, const QByteArray& data);
    // The process's one observer of reconnections for all FTP items, made
    // when the first item gets a connection.
    static void observeReconnections();
    // The child URL for a name as the server sent it; *text is the name's
    // text the URL was made from, null when made from the server's bytes.
    QUrl childURL(const QByteArray& rawName, const ChildUrlBuilder& urls, QString* text) const;
    // What the children of one listing take from their folder, worked out
    // once for all of them (defined with the listing).
    struct ChildScope;
    ChildScope childScope();
    // nameIsEntryText: the caller made name from the entry's bytes, which
    // are printable ASCII, so they need not be read again.
    MivFileDataPtr createChild(const QString& name, const FtpListEntry* entry, const ChildScope& scope,
                               bool nameIsEntryText = false);
    // The parent's descriptor as a child takes it: a copy (null without one).
    static MivConnectionDescriptorPtr descriptorCopyFor(const MivFileDataPtr& parent);
    void refreshWithParent(const MivFileDataPtr& parent, const MivFtpConnectionPtr& connection,
                           const MivConnectionDescriptorPtr& descriptor, const FtpListEntry* entry);
    // A listed entry's child as the LIST line makes it; null when the entry
    // is not listed (hidden, a file where only folders are asked for).
    MivFileDataPtr prepareChild(const FtpListEntry& entry, const ChildScope& scope, const MivListFilesParams& params);
    // The children of a run of entries: first made from their lines while
    // MLSD is asked, then given its facts and handed on (defined with the
    // listing).
    struct ListedBatch;
    void prepareBatch(ListedBatch& batch, const ChildScope& scope, const MivListFilesParams& params);
    void completeBatch(ListedBatch& batch, const FtpFactsTable* facts, const ChildScope& scope,
                       const MivListFilesParams& params, const MivFileCallback& callback);

    // The settings and attributes of an item that has none of its own.
    static const MivFtpItemSettings& defaultsOf(const MivFtpItemSettings*);
    static const MivFtpItemAttributes& defaultsOf(const MivFtpItemAttributes*);
    template <class Shared>
    static const Shared& heldOrDefault(const QExplicitlySharedDataPointer<const Shared>& held)
    {
        return held ? *held : defaultsOf(static_cast<const Shared*>(nullptr));
    }
    // A field of this item's shared settings or attributes.
    template <class Shared, class T>
    T sharedField(QExplicitlySharedDataPointer<const Shared> MivFtpFileData::*record, T Shared::*field) const
    {
        FieldLock lock(this);
        return heldOrDefault(this->*record).*field;
    }
    // Gives this item a copy of its own of the shared settings or
    // attributes, changed by change (its siblings keep the shared ones),
    // when changes says the change would change them: every child of a
    // listing is given its listing's descriptor, which changes nothing, and
    // a copy to find that out cost more than the child.
    template <class Shared, class Changes, class Change>
    void changeShared(QExplicitlySharedDataPointer<const Shared> MivFtpFileData::*record, Changes changes,
                      Change change)
    {
        // Declared before the lock: the copy replaced goes after it.
        QExplicitlySharedDataPointer<const Shared> previous;
        FieldLock lock(this);
        const Shared& current = heldOrDefault(this->*record);
        if (!changes(current))
            return;
        auto changed = std::make_unique<Shared>(current);
        change(*changed);
        previous = std::exchange(this->*record, QExplicitlySharedDataPointer<const Shared>(changed.release()));
    }
    template <class Shared, class T>
    void changeSharedField(QExplicitlySharedDataPointer<const Shared> MivFtpFileData::*record, T Shared::*field,
                           const T& value)
    {
        changeShared(
            record, [&](const Shared& shared) { return !(shared.*field == value); },
            [&](Shared& shared) { shared.*field = value; });
    }
    template <class T>
    T setting(T MivFtpItemSettings::*field) const
    {
        return sharedField(&MivFtpFileData::_settings, field);
    }
    // Whether a setting passes test, asked under the lock without a copy of
    // it: a listing's children share their settings' connection and URL
    // builder, and a copy for each question counted one shared object up
    // and down from every thread that made children. test neither locks
    // nor calls into an item.
    template <class T, class Test>
    bool settingPasses(T MivFtpItemSettings::*field, Test test) const
    {
        FieldLock lock(this);
        return test(heldOrDefault(_settings).*field);
    }
    template <class T>
    void changeSetting(T MivFtpItemSettings::*field, const T& value)
    {
        changeSharedField(&MivFtpFileData::_settings, field, value);
    }
    // What a descriptor sets of them: the mode, encoding and transcript flag
    // it holds.
    struct DescriptorSettings
    {
        std::optional<int> mode;
        std::optional<quint64> encoding;
        std::optional<bool> logEnabled;

        bool changes(const MivFtpItemSettings& settings) const;
        void applyTo(MivFtpItemSettings& settings) const;
    };
    static DescriptorSettings descriptorSettings(const MivConnectionDescriptor& descriptor);
    // Takes a listing's shared settings; joins their connection.
    void adoptSettings(const MivFtpItemSettingsPtr& settings);
    // What this folder's listed children share: its own settings with the
    // folder's URLs, and the descriptor the children get applied over them
    // (its mode and encoding win, as they would in each child).
    MivFtpItemSettingsPtr settingsForChildren(const std::shared_ptr<const ChildUrlBuilder>& folderURLs,
                                              const MivConnectionDescriptorPtr& descriptor) const;
    // The connection's list of its items gets this one (reconnections).
    void joinConnection(const MivFtpConnectionPtr& connection);

    // A listed entry's owner, group and mode (none: the item keeps its
    // own), in a copy shared with the siblings that have the same.
    void takeListedAttributes(const MivSharedText& owner, const MivSharedText& group, std::optional<qint64> posix);
    // Sets the owner's or the group's text; the same text again copies
    // nothing.
    void changeAttributeText(MivSharedText MivFtpItemAttributes::*field, const QString& text);

    // Every listed child has these: what a listing shares, and what many of
    // its entries share, in one word each.
    MivFtpItemSettingsPtr _settings MIV_GUARDED_BY(fieldLock());
    QDateTime _modificationDate MIV_GUARDED_BY(fieldLock());
    MivFtpItemAttributesPtr _attributes MIV_GUARDED_BY(fieldLock());
    qint64 _physicalSize MIV_GUARDED_BY(fieldLock()) = 0;
};

// Collects the lines of an FTP reply from libcurl's debug events, keeping at
// most kLimit bytes: a hostile server cannot grow it without bound, and only
// whole lines are ever handed on.
class MivFtpReplyCollector
{
public:
    static constexpr qsizetype kLimit = 1024 * 1024;

    explicit MivFtpReplyCollector(quint64 encoding) : m_encoding(encoding) {}
    // A server reply chunk (CURLINFO_HEADER_IN): a chunk that begins a
    // multi-line "211-" reply starts the collection anew.
    void add(curl_infotype type, const char* data, size_t size);
    // The collected lines; none after an overflow.
    QStringList lines() const;
    bool overflowed() const { return m_overflowed; }

private:
    quint64 m_encoding;
    QStringList m_lines;
    QByteArray m_pending;
    qsizetype m_bytes = 0;
    bool m_collecting = false;
    bool m_overflowed = false;
};

// The feature list a FEAT reply's lines give: each feature line without its
// leading space, and a bare "MLST" beside an "MLST facts" line.
QStringList ftpFeatureList(const QStringList& lines);
// The commands sent after the feature query: "SYST", then "OPTS UTF8 ON" and
// "CLNT MIVO" when the features offer them (whole lines compared).
QStringList ftpPostFeatureCommands(const QStringList& features);

// The common libcurl set-up of every FTP request (the handle is reset
// first). Nothing for a null handle.
void configureCurlHandle(CURL* handle, bool keepAlive, int mode, MivFtpFileData* item);
void configureCurlHandle(CURL* handle, bool keepAlive, int mode, MivFtpFileData* item, MivFtpCurlOptions& options);

// The error of a failed request in MivRemoteFileErrorDomain: libcurl's text
// (or a generic one), replaced for the codes users meet most; the host names
// the server of a refused certificate. The password never shows: in libcurl's
// text it is masked where it stands as itself (not the same letters inside
// another word).
plat::Error makeFtpError(CURLcode code, const char* errorBuffer, const QString& host = QString(),
                         const QString& password = QString());

// The debug callback of a quote request with a collector.
int QuoteDebugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* collector);

// libcurl's read callback of the empty-file upload: supplies no data.
size_t EmptyReadCallback(char* buffer, size_t size, size_t count, void* data);
