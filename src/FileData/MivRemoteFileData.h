#pragma once

#include "FileData/IMivRemoteFile.h"
#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivUrlFileData.h"
#include "platform/Notification.h"
#include "platform/NotificationToken.h"

#include <memory>

// Error domain of the FTP, SFTP and WebDAV back-ends.
inline constexpr const char* MivRemoteFileErrorDomain = "com.quorvex.MivRemoteFileErrorDomain";
// Code (in the file-operation domain) of a folder listing larger than
// MivRemoteFileData::listingByteLimit().
inline constexpr qint64 kRemoteListingTooLarge = -36;
// Posted with the remote item that has just connected anew as its object;
// no user information.
inline constexpr const char* ksReconnectedNotification = "ReconnectedNotification";

// A URL item on a server: it keeps the connection descriptor, connects
// through its back-end, takes over a new password when another item of the
// same connection reconnects, and knows the item that owns its connection.
//
// Made with createWithURL<T>(url, withRefresh): the second phase makes the
// item a folder and starts observing reconnections (which needs the item's
// shared pointer), unless its back-end forwards them (see
// observesReconnectionsItself).
class MivRemoteFileData : public MivUrlFileData, public virtual IMivRemoteFile
{
public:
    explicit MivRemoteFileData(const QUrl& url);
    explicit MivRemoteFileData(const DerivedName& derived);
    ~MivRemoteFileData() override;

    // The back-end's remote type; each back-end answers its own.
    static QString remoteType();

    // Posts ksReconnectedNotification with this item (the back-ends do after
    // they connected anew). The notification's object is this item seen as a
    // MivRemoteFileData; observers may use it during the synchronous delivery.
    void pushReconnectNotification();
    void reconnectNotification(const plat::Notification& notification);
    // Both items use the very same connection of their back-end. false here.
    virtual bool checkSameConnectionAs(const MivRemoteFileData& other) const;
    // Whether the item is of this item's class or of a subclass of it (the
    // items a reconnection of this one concerns). Here: of exactly the same
    // class; a back-end whose subclasses share its connections widens it.
    virtual bool isKindOfClassOf(const MivRemoteFileData& item) const;
    // Null changes nothing; else a copy becomes the descriptor, and a network
    // place that owns the connection gets the same descriptor object.
    void updateDescriptor(const QVariantMap* descriptor);
    QString fullSavingKey() const override;
    QString savingKey() const override;
    void calculateHiddenFlag() override;
    QString displayName() const override;
    QString name() const override;
    // Connects under the network root; true when connected (and refreshed).
    bool openRemoteFile(bool interactive);
    void updateParentData(const MivFileDataPtr& parent) override;
    // Whether the connection is up; the back-ends answer. false here.
    virtual bool active() const;
    bool activate() override;
    void close() override;
    void assignFileOwner(const MivFileDataPtr& owner);
    MivFileDataPtr fileOwner() const;
    // The parent of the entries this item lists: the owner that stands for
    // this folder (a network place: going up from an entry shows the
    // place), else the item itself. An address opened directly has the
    // network root as owner, which stands for no folder of the server: its
    // entries go up to the folder that listed them.
    MivFileDataPtr parentForListedEntries();
    virtual bool openRootForOwner(const MivFileDataPtr& owner);
    // Connection status: 0 connected, 1 credentials needed (only when
    // interactive), 2 failed. 0 here.
    virtual int connect(bool interactive, plat::Error* error);
    // Whether an error of connecting says that the server took the log-in
    // but its folder cannot be reached (missing or refused), rather than
    // that the server cannot be opened. false here.
    virtual bool isLocationError(const plat::Error& error) const;
    virtual bool passwordRememberingSupported() const;
    bool doOpen() override;
    virtual bool isPasswordRequired() const;
    // Restoring a saved tab connects this kind at once. false here.
    virtual bool createClientRequiredConnection() const;
    MivConnectionDescriptorPtr descriptor() const;
    virtual void setDescriptor(const MivConnectionDescriptorPtr& descriptor);

    // The most bytes a server's reply to a folder listing may have, in every
    // back-end (256 MiB); a longer one ends the listing with
    // listingTooLargeError(). Tests lower it.
    static qsizetype listingByteLimit();
    static void setListingByteLimit(qsizetype limit);
    static plat::Error listingTooLargeError();

protected:
    void didCreateWithURL(bool withRefresh) override;
    // Whether the item observes reconnections on the notification bus
    // itself (true here). A back-end whose items share one connection
    // object answers false and hands the notification to the items of the
    // sender's connection from one observation of its own: an observer for
    // each item of a large listing cost more than the item.
    virtual bool observesReconnectionsItself() const;

private:
    // What few items have: an owner (roots and places set one) and an
    // observation of their own (back-ends that do not forward
    // reconnections). The children of a listing have neither, and kept
    // both inline, five words each.
    struct RareFields
    {
        MivFileDataWeakPtr fileOwner;
        plat::NotificationToken reconnectObservation;
    };
    // Made on the first write, kept until the item goes.
    RareFields& madeRareFields() MIV_REQUIRES(fieldLock());

    std::unique_ptr<RareFields> _rare MIV_GUARDED_BY(fieldLock());
    MivConnectionDescriptorPtr _descriptor MIV_GUARDED_BY(fieldLock());
};
