#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

// The JSON arguments of the service's routes. Every text is escaped to
// ASCII, so the same bytes serve as a request body and as the
// Dropbox-API-Arg header of content routes.
class MivDropboxArguments
{
public:
    // {"path": path}
    static QByteArray path(const QString& path);
    // A folder's first page, not recursive: "/" is sent as "" (the top folder).
    static QByteArray listFolder(const QString& path);
    // The page of a listing that the cursor of the page before names.
    static QByteArray listFolderContinue(const QString& cursor);
    static QByteArray relocation(const QString& from, const QString& to);
    static QByteArray createFolder(const QString& path);
    static QByteArray listRevisions(const QString& path);
    static QByteArray restore(const QString& path, const QString& revision);
    // Mode "overwrite" replaces an existing file; "add" refuses one (no
    // renaming, so the caller learns of the conflict).
    static QByteArray upload(const QString& path, bool overwrite);
    static QByteArray sessionAppend(const QString& sessionId, qint64 offset);
    static QByteArray sessionFinish(const QString& sessionId, qint64 offset, const QString& path, bool overwrite);
    // A public link without password that expires at the given time.
    static QByteArray sharedLink(const QString& path, const QDateTime& expires);
    static QByteArray null();

    // An application/x-www-form-urlencoded body (the token endpoint's).
    static QByteArray form(const QList<std::pair<QString, QString>>& fields);
};
