/*
 * Turns a command line into one request to Dropbox and prints the result. dropboxCommand parses
 * the options, sets the server and the key, builds the client, and then picks the command by its
 * name and exact number of operands. Most commands build an operation for a path, run it to its
 * end on a queue and look at its error before its result; account and share-link call the client's
 * rpc directly, and link goes through the authorisation flow. The client is made after the options
 * are read, because it takes the endpoints and the key at construction.
 */
#include "DropboxCommands.h"
#include "ToolOutput.h"

#include "FileData/Transfer/MivLoaderInputStream.h"
#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxAuthFlow.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxCreateFolderOperation.h"
#include "app/dropbox/MivDropboxDeleteOperation.h"
#include "app/dropbox/MivDropboxDownloadOperation.h"
#include "app/dropbox/MivDropboxListFolderContentOperation.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/dropbox/MivDropboxMetadataOperation.h"
#include "app/dropbox/MivDropboxMoveOperation.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "app/dropbox/MivDropboxRevListOperation.h"
#include "app/dropbox/MivDropboxUploadOperation.h"
#include "app/dropbox/MivDropboxV2RestoreOperation.h"
#include "platform/HttpClient.h"
#include "platform/OperationQueue.h"
#include "support/LocalFileStreams.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using fsop::fail;
using fsop::print;

// Against a stand-in server a build without a key still links.
constexpr const char* kStandInAppKey = "mivofsopstandin";

// One queue serves the whole process, made on first use. The call blocks until the operation has
// finished, so callers may read its error and result straight after, and objects on their stack
// outlive the work.
void runOperation(const std::shared_ptr<MivDropboxV2Operation>& operation)
{
    static const auto queue = plat::OperationQueue::create(QStringLiteral("mivo-fsop-dropbox"));
    queue->addOperation(operation);
    operation->waitUntilFinished();
}

// The operation's error printed; 0 without one.
int outcome(const std::shared_ptr<MivDropboxV2Operation>& operation)
{
    const plat::Error error = operation->error();
    // Callers take zero as leave to go on to the result, so this relies on fail answering a
    // non-zero status.
    return error.isNull() ? 0 : fail(error.localizedDescription());
}

// Prefers the client's date to the server's and writes "-" when neither is valid. A folder named
// Docs without dates gives "folder 0 - - - Docs". The name is put in last, so a "%1" inside it is
// not taken for a place to fill.
QString entryLine(const MivDropboxMetadata& entry)
{
    const QDateTime date = entry.clientModified.isValid() ? entry.clientModified : entry.serverModified;
    return QStringLiteral("%1 %2 - - %3 %4")
        .arg(entry.isFolder() ? QStringLiteral("folder") : QStringLiteral("file"))
        .arg(entry.isFolder() ? 0 : entry.size)
        .arg(date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("-"))
        .arg(entry.name);
}

// T needs a constructor that takes the client, and setPath. The concrete type is kept, so callers
// can set what only that operation has before running it.
template <typename T>
std::shared_ptr<T> operationFor(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
{
    auto operation = std::make_shared<T>(client);
    operation->setPath(path);
    return operation;
}

// One flow object makes the address and later reads the redirect, so it lives through the wait for
// the user's input.
int link(const std::shared_ptr<MivDropboxClient>& client)
{
    MivDropboxAuthFlow flow(client);
    const QUrl authorize = flow.start();
    // A stand-in server answers the authorisation page with the redirect at
    // once; the service wants a person in a browser.
    plat::HttpClient http;
    plat::HttpResponse response;
    plat::Error error;
    // The outcome of the request is not looked at: whenever the Location header holds no redirect
    // of the flow, the user is asked to paste one.
    http.perform(plat::HttpRequest("GET", authorize), &response, &error);
    QUrl redirect(QString::fromUtf8(response.header("Location")));
    if (!MivDropboxAuthFlow::isRedirect(redirect)) {
        print(QStringLiteral("open: %1").arg(authorize.toString(QUrl::FullyEncoded)));
        print(QStringLiteral("paste the address the browser was sent to:"));
        std::string line;
        std::getline(std::cin, line);
        // Trimmed, since a pasted address may bring spaces or a carriage return along.
        redirect = QUrl(QString::fromStdString(line).trimmed());
    }
    const auto result = flow.handleRedirect(redirect);
    // An empty result means the address was no redirect at all; a refusal or an error that came
    // with a proper redirect is told apart by its kind below.
    if (!result)
        return fail(QStringLiteral("that is no authorisation redirect"));
    switch (result->kind) {
    case MivDropboxAuthResult::Kind::Success:
        print(QStringLiteral("linked"));
        return 0;
    case MivDropboxAuthResult::Kind::Cancel:
        return fail(QStringLiteral("the authorisation was cancelled"));
    case MivDropboxAuthResult::Kind::Error:
        break;
    }
    return fail(result->description);
}

// A single call made on this thread, without the queue. A failed call and a reply that cannot be
// read are reported separately.
int account(const std::shared_ptr<MivDropboxClient>& client)
{
    const MivDropboxReply reply = client->rpc(QStringLiteral("users/get_current_account"), MivDropboxArguments::null());
    if (!reply.ok())
        return fail(reply.failure.text);
    const auto account = MivDropboxReplyReader::account(reply.result);
    if (!account)
        return fail(QStringLiteral("the account cannot be read"));
    print(QStringLiteral("name: %1").arg(account->displayName));
    print(QStringLiteral("email: %1").arg(account->email));
    print(QStringLiteral("id: %1").arg(account->accountId));
    return 0;
}

int list(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
{
    const auto operation = operationFor<MivDropboxListFolderContentOperation>(client, path);
    runOperation(operation);
    if (const int status = outcome(operation))
        return status;
    QList<MivDropboxMetadata> entries = operation->entries();
    // Compares by character code and not by locale, so "Zoo" comes before "apple".
    std::sort(entries.begin(), entries.end(),
              [](const MivDropboxMetadata& a, const MivDropboxMetadata& b) { return a.name < b.name; });
    for (const MivDropboxMetadata& entry : entries)
        print(entryLine(entry));
    return 0;
}

int stat(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
{
    const auto operation = operationFor<MivDropboxMetadataOperation>(client, path);
    runOperation(operation);
    if (const int status = outcome(operation))
        return status;
    // The operation can end without an error and still hold no metadata; that case is reported as
    // a missing link to an account.
    const auto entry = operation->metadata();
    if (!entry)
        return fail(QStringLiteral("not linked"));
    print(entryLine(*entry));
    if (!entry->rev.isEmpty())
        print(QStringLiteral("rev: %1").arg(entry->rev));
    print(QStringLiteral("path: %1").arg(entry->pathDisplay));
    return 0;
}

int get(const std::shared_ptr<MivDropboxClient>& client, const QString& path, const QString& target)
{
    // A temporary file renamed over the target only when the whole file
    // arrived: a failure leaves what was there.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // The sink writes through a plain pointer to the local file, so the file must stay alive until
    // the operation has finished, which runOperation waits for.
    const auto sink = std::make_shared<mivtest::FileDownloadSink>(&file);
    const auto operation = operationFor<MivDropboxDownloadOperation>(client, path);
    operation->setLoader(sink);
    runOperation(operation);
    // Leaving here, or at a later failure, skips commit, and the QSaveFile then discards its
    // temporary file.
    if (const int status = outcome(operation))
        return status;
    if (!operation->metadata())
        return fail(QStringLiteral("not linked"));
    // The order matters: a failed sink must stop the command before commit would replace the
    // target with a partial file.
    if (sink->failed() || !file.commit())
        return fail(file.errorString());
    print(QStringLiteral("result: %1").arg(operation->received()));
    return 0;
}

int put(const std::shared_ptr<MivDropboxClient>& client, const QString& source, const QString& path, bool add)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const auto loader = std::make_shared<mivtest::FileUploadSource>(&file);
    const auto operation = operationFor<MivDropboxUploadOperation>(client, path);
    // The service may replace an existing file unless --add was given, so the flag goes in
    // reversed.
    operation->setOverwrite(!add);
    // The length is read once before the upload starts, so the source should not grow or shrink
    // while it is sent.
    operation->setLength(quint64(file.size()));
    operation->setFileName(QFileInfo(source).fileName());
    operation->setLoader(loader);
    // The stream is built on the same loader that the operation holds, so both draw on the one
    // open file.
    operation->setInputStream(MivLoaderInputStream::create(loader));
    runOperation(operation);
    if (const int status = outcome(operation))
        return status;
    const auto entry = operation->metadata();
    if (!entry)
        return fail(QStringLiteral("not linked"));
    print(QStringLiteral("result: %1").arg(entry->size));
    return 0;
}

int revisions(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
{
    const auto operation = operationFor<MivDropboxRevListOperation>(client, path);
    runOperation(operation);
    if (const int status = outcome(operation))
        return status;
    // Printed in the order the operation holds them, without sorting, unlike the folder listing.
    for (const MivDropboxMetadata& entry : operation->revisions())
        print(QStringLiteral("%1 %2 %3")
                  .arg(entry.rev)
                  .arg(entry.size)
                  .arg(entry.serverModified.isValid() ? entry.serverModified.toUTC().toString(Qt::ISODate)
                                                      : QStringLiteral("-")));
    return 0;
}

int shareLink(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
{
    const MivDropboxReply reply =
        client->rpc(QStringLiteral("sharing/create_shared_link_with_settings"),
                    MivDropboxArguments::sharedLink(path, QDateTime::currentDateTimeUtc().addSecs(3600)));
    // The time passed with the request lies 3600 seconds, one hour, ahead of now, in UTC.
    if (!reply.ok())
        return fail(reply.failure.text);
    const QString url = MivDropboxReplyReader::sharedLinkUrl(reply.result);
    if (url.isEmpty())
        return fail(QStringLiteral("the answer holds no link"));
    print(url);
    return 0;
}

// Answers 2, which keeps a mistyped dropbox command apart from the -1 for arguments that belong to
// another command.
int usage()
{
    std::fputs("usage: mivo-fsop dropbox link|unlink|account [--dropbox-base URL] [--app-key KEY]\n"
               "       mivo-fsop dropbox ls|stat|rm|mkdir|revs|share-link PATH\n"
               "       mivo-fsop dropbox get PATH FILE | put FILE PATH [--add]\n"
               "       mivo-fsop dropbox mv FROM TO | restore PATH REV\n",
               stderr);
    return 2;
}

} // namespace

int dropboxCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "dropbox") != 0)
        return -1;
    if (argc < 3)
        return usage();
    const QString command = QString::fromUtf8(argv[2]);
    QStringList operands;
    QString base;
    QString appKey = MivDropboxManagerV2::buildAppKey();
    bool add = false;
    // An option counts only when a value follows it; otherwise it becomes an operand. "account
    // --app-key" thus has one operand and does not match account, which takes none. Likewise --add
    // is a flag for put alone and an operand elsewhere.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dropbox-base") == 0 && i + 1 < argc)
            base = QString::fromUtf8(argv[++i]);
        else if (std::strcmp(argv[i], "--app-key") == 0 && i + 1 < argc)
            appKey = QString::fromUtf8(argv[++i]);
        else if (std::strcmp(argv[i], "--add") == 0 && command == QLatin1String("put"))
            add = true;
        else
            operands << QString::fromLocal8Bit(argv[i]);
    }
    if (!base.isEmpty()) {
        QString why;
        if (!MivDropboxEndpoints::overrideBase(QUrl(base), &why))
            return fail(why);
        if (appKey.isEmpty())
            appKey = QString::fromLatin1(kStandInAppKey);
    }
    const auto client = std::make_shared<MivDropboxClient>(MivDropboxEndpoints::current(), appKey);
    MivDropboxClient::setShared(client);

    // The count must match exactly; a known command with too many or too few operands falls
    // through the branches to the usage text.
    const auto needs = [&](qsizetype count) { return operands.size() == count; };
    if (command == QLatin1String("link") && needs(0)) {
        if (appKey.isEmpty())
            return fail(QStringLiteral("this build has no Dropbox application key; give --app-key"));
        return link(client);
    }
    // Handled ahead of the check for a linked account, so unlinking works and answers 0 even when
    // none is linked.
    if (command == QLatin1String("unlink") && needs(0)) {
        client->unlink();
        print(QStringLiteral("unlinked"));
        return 0;
    }
    // A link command that gets this far has operands it does not take; it is let past so that
    // "link extra" ends in the usage text and not in advice to run link.
    if (!client->isAuthorized() && command != QLatin1String("link"))
        return fail(QStringLiteral("no Dropbox account is linked; run mivo-fsop dropbox link"));
    if (command == QLatin1String("account") && needs(0))
        return account(client);
    if (command == QLatin1String("ls") && needs(1))
        return list(client, operands.at(0));
    if (command == QLatin1String("stat") && needs(1))
        return stat(client, operands.at(0));
    if (command == QLatin1String("get") && needs(2))
        return get(client, operands.at(0), operands.at(1));
    if (command == QLatin1String("put") && needs(2))
        return put(client, operands.at(0), operands.at(1), add);
    if (command == QLatin1String("revs") && needs(1))
        return revisions(client, operands.at(0));
    if (command == QLatin1String("share-link") && needs(1))
        return shareLink(client, operands.at(0));
    // These four commands have no result to print, so they only choose and fill in an operation
    // and share the run, the error check and the closing "done".
    std::shared_ptr<MivDropboxV2Operation> operation;
    if (command == QLatin1String("rm") && needs(1)) {
        operation = operationFor<MivDropboxDeleteOperation>(client, operands.at(0));
    } else if (command == QLatin1String("mkdir") && needs(1)) {
        operation = operationFor<MivDropboxCreateFolderOperation>(client, operands.at(0));
    } else if (command == QLatin1String("mv") && needs(2)) {
        // The destination is set through the concrete type before the operation is stored in the
        // pointer to the common base.
        auto move = operationFor<MivDropboxMoveOperation>(client, operands.at(0));
        move->setDestPath(operands.at(1));
        operation = move;
    } else if (command == QLatin1String("restore") && needs(2)) {
        auto restore = operationFor<MivDropboxV2RestoreOperation>(client, operands.at(0));
        restore->setRevision(operands.at(1));
        operation = restore;
    } else {
        return usage();
    }
    runOperation(operation);
    if (const int status = outcome(operation))
        return status;
    print(QStringLiteral("done"));
    return 0;
}
