#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Keys and values of a response entry's file attributes.
inline constexpr const char* kDavFileTypeKey = "FileType";
inline constexpr const char* kDavFileTypeDirectory = "FileTypeDirectory";
inline constexpr const char* kDavFileTypeRegular = "FileTypeRegular";

// One resource of a multistatus reply, as read: its href resolved against
// the request's URL, and the properties the listing asks for.
struct DavResponseItem
{
    QUrl href;
    // Absent, or sent as a collection: 0.
    qint64 contentLength = 0;
    // Invalid when absent or not a real date.
    QDateTime modificationDate;
    QDateTime creationDate;
    bool collection = false;

    // "FileType": "FileTypeDirectory" for a collection, else
    // "FileTypeRegular".
    QVariantMap fileAttributes() const
    {
        return {{QString::fromLatin1(kDavFileTypeKey),
                 QString::fromLatin1(collection ? kDavFileTypeDirectory : kDavFileTypeRegular)}};
    }
};

// A member of a listed folder: its name (one path component) and entry.
struct DavMember
{
    // The name's bytes as the server sent them (percent escapes removed).
    QByteArray nameBytes;
    // The same, losslessly as text (plat::Path::fromNative).
    QString name;
    DavResponseItem item;
};
