#pragma once

#include "FileData/NetFileData/MivFtpConnection.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QtGlobal>

#include <memory>

class ChildUrlBuilder;

// How an FTP item speaks to its server, and the URLs of the folder it was
// listed in. The children of one listing share one of these (a listing of
// 100,000 entries kept a copy of each field in every child); it is never
// changed once made, so an item that takes another value gets a copy of
// its own and its siblings keep theirs. Counted in the object itself: each
// child holds one word for it.
struct MivFtpItemSettings : QSharedData
{
    MivFtpConnectionPtr connection;
    // The listing folder's URLs, from which a listed child that derives its
    // URL makes it (null for an item that was not listed).
    std::shared_ptr<const ChildUrlBuilder> folderURLs;
    quint64 encoding = 5;
    int mode = 1;
    bool logEnabled = true;
    bool keepAlive = true;
};

using MivFtpItemSettingsPtr = QExplicitlySharedDataPointer<const MivFtpItemSettings>;
