/*
 * Sends one Dropbox request per operation and turns its reply into stored data or an error.
 * doOperation publishes a cancellation handle and queues a block; on the queue, send makes the
 * reply, then complete stores it or picks an error handler and calls finished. Subclasses supply
 * send, store and the log line, and may replace mapRouteError. The path, metadata and task handle
 * are touched from more than one thread, so one mutex guards all three.
 */
#include "app/dropbox/MivDropboxV2Operation.h"

#include "FileData/MivExec.h"
#include "app/dropbox/MivDropboxClient.h"
#include "platform/HttpCancellation.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>

namespace {

// A free function has no class context of its own, so the class name is passed as the context
// under which translations are looked up.
QString tr(const char* text) { return QCoreApplication::translate("MivDropboxV2Operation", text); }

// Where the requests block on the network, so the operations' own threads
// keep turning their event loops.
const std::shared_ptr<plat::OperationQueue>& requestQueue()
{
    // Built on the first call, then shared by all operations of this class and its subclasses.
    static plat::NoDestructor<std::shared_ptr<plat::OperationQueue>> queue(
        MivExec::createUtilityOperationQueueWithName(QStringLiteral("dropbox-operation-queue")));
    return *queue;
}

} // namespace

// m_client is const and set only here, so the queue's block can read the pointer without taking
// m_mutex.
MivDropboxV2Operation::MivDropboxV2Operation(std::shared_ptr<MivDropboxClient> client)
    : m_client(client ? std::move(client) : MivDropboxClient::shared())
{
}

MivDropboxV2Operation::~MivDropboxV2Operation() = default;

QString MivDropboxV2Operation::path() const
{
    // The copy is made under the lock, so the caller holds no reference into guarded state.
    plat::MutexLock lock(m_mutex);
    return m_path;
}

void MivDropboxV2Operation::setPath(const QString& path)
{
    plat::MutexLock lock(m_mutex);
    m_path = path;
}

std::optional<MivDropboxMetadata> MivDropboxV2Operation::metadata() const
{
    plat::MutexLock lock(m_mutex);
    return m_metadata;
}

void MivDropboxV2Operation::setMetadata(const std::optional<MivDropboxMetadata>& metadata)
{
    plat::MutexLock lock(m_mutex);
    m_metadata = metadata;
}

std::shared_ptr<plat::HttpCancellation> MivDropboxV2Operation::currentTask() const
{
    plat::MutexLock lock(m_mutex);
    return m_task;
}

void MivDropboxV2Operation::cancel()
{
    // path() and currentTask() take the mutex for themselves, so no lock is held here while the
    // task is cancelled.
    MIV_LOG_INFO(QStringLiteral("Cancelling dropbox operation: %1").arg(path()));
    if (!isCancelled()) {
        // The handle is null until doOperation has published it; then only the base class's cancel
        // runs.
        if (const auto task = currentTask()) {
            MIV_LOG_INFO(QStringLiteral("Cancelling dropbox task: %1").arg(path()));
            task->cancel();
        }
    }
    MivEventLoopOperation::cancel();
}

void MivDropboxV2Operation::doOperation()
{
    // This exit sets neither a task nor an error, so currentTask() stays null. It must still call
    // finished(), as the normal path does in complete().
    if (!m_client || !m_client->isAuthorized() || sendsNothing()) {
        finished();
        return;
    }
    const auto task = std::make_shared<plat::HttpCancellation>();
    {
        plat::MutexLock lock(m_mutex);
        // Published before the block is queued, so that a cancel also finds the handle of a
        // request still waiting in the queue.
        m_task = task;
    }
    // A cancel that came before the request started still reaches it.
    if (isCancelled())
        task->cancel();
    // The block holds this pointer and so keeps the operation alive until complete() returns. The
    // operation must therefore be owned by a shared_ptr.
    const auto self = std::static_pointer_cast<MivDropboxV2Operation>(shared_from_this());
    requestQueue()->addOperationWithBlock([self, task] {
        MivDropboxReply reply;
        // An exception leaving send would skip complete() and with it finished(). It becomes a
        // Client failure instead, which takes the same path as any failed reply.
        try {
            reply = self->send(*self->m_client, task);
        } catch (...) {
            reply.failure.kind = MivDropboxFailure::Kind::Client;
            reply.failure.clientError =
                plat::Error(QString::fromLatin1(ksDropboxErrorDomain), kOtherErrorCode, tr("Unknown dropbox error"));
        }
        self->complete(reply);
    });
}

void MivDropboxV2Operation::complete(const MivDropboxReply& reply)
{
    if (reply.ok()) {
        // A reply can succeed and still be unreadable. It is then reported as a bad server
        // response through the Client kind, whose error handleDBError passes on unchanged.
        if (!store(reply)) {
            MIV_LOG_ERROR(failureLogLine());
            MivDropboxFailure unreadable;
            unreadable.kind = MivDropboxFailure::Kind::Client;
            unreadable.clientError = plat::urlError(plat::UrlErrorCode::kBadServerResponse,
                                                    tr("The Dropbox server's answer cannot be read."));
            handleDBError(unreadable);
        }
    } else {
        MIV_LOG_ERROR(failureLogLine());
        // Route errors depend on the request, so subclasses can map them; the other kinds are
        // handled alike for all requests.
        if (reply.failure.kind == MivDropboxFailure::Kind::Route)
            mapRouteError(reply.failure);
        else
            handleDBError(reply.failure);
    }
    // Comes last, after the data or the error has been set, so that both are in place when the
    // operation ends.
    finished();
}

void MivDropboxV2Operation::mapRouteError(const MivDropboxFailure& failure)
{
    mapRouteErrorBy(failure, {{"path", false, false}});
}

void MivDropboxV2Operation::mapRouteErrorBy(const MivDropboxFailure& failure, std::initializer_list<RouteRule> rules,
                                            const QString& destination)
{
    // The first rule with the failure's tag wins, so order matters if a tag is listed twice. With
    // the rule {"path", false, false}, the tag "path" gives a lookup error about path(); a tag in
    // no rule drops out of the loop to handleOtherError.
    for (const RouteRule& rule : rules) {
        if (failure.routeTag != QLatin1String(rule.tag))
            continue;
        // A rule with destination set needs the caller to pass one: the default is an empty
        // string, which would leave the message without a path.
        const QString about = rule.destination ? destination : path();
        if (rule.write)
            handleWriteError(failure, about);
        else
            handleLookupError(failure, about);
        return;
    }
    handleOtherError(failure);
}

void MivDropboxV2Operation::handleLookupError(const MivDropboxFailure& failure, const QString& path)
{
    // The parameter hides the path() method on purpose of use: the text may concern the
    // destination. Both values go into one arg() call, so a "%2" inside the path is not replaced.
    MIV_LOG_ERROR(QStringLiteral("Dropbox lookup path '%1' error: %2").arg(path, failure.text));
    setError(plat::Error(QString::fromLatin1(ksDropboxErrorDomain), kLookupErrorCode,
                         tr("Cannot localize dropbox file in path: %1").arg(path)));
}

void MivDropboxV2Operation::handleWriteError(const MivDropboxFailure& failure, const QString& path)
{
    MIV_LOG_ERROR(QStringLiteral("Dropbox write path '%1' error: %2").arg(path, failure.text));
    setError(plat::Error(QString::fromLatin1(ksDropboxErrorDomain), kWriteErrorCode,
                         tr("Cannot write dropbox file in path: %1").arg(path)));
}

void MivDropboxV2Operation::handleOtherError(const MivDropboxFailure& failure)
{
    // The server's text goes to the log only; the error carries a fixed text.
    MIV_LOG_ERROR(QStringLiteral("Dropbox other error: %1").arg(failure.text));
    setError(plat::Error(QString::fromLatin1(ksDropboxErrorDomain), kOtherErrorCode, tr("Unknown dropbox error")));
}

void MivDropboxV2Operation::handleDBError(const MivDropboxFailure& failure)
{
    using Kind = MivDropboxFailure::Kind;
    // The kinds that break share the error built after the switch; Client returns early because it
    // brings its own.
    switch (failure.kind) {
    case Kind::InternalServer:
        MIV_LOG_ERROR(QStringLiteral("Dropbox internal server error: %1").arg(failure.text));
        break;
    case Kind::BadInput:
        MIV_LOG_ERROR(QStringLiteral("Dropbox bad input error: %1").arg(failure.text));
        break;
    case Kind::Auth:
        MIV_LOG_ERROR(QStringLiteral("Dropbox auth error: %1").arg(failure.text));
        break;
    case Kind::RateLimit:
        MIV_LOG_ERROR(QStringLiteral("Dropbox rate limit error: %1").arg(failure.text));
        break;
    case Kind::Http:
        MIV_LOG_ERROR(QStringLiteral("Dropbox http error: %1").arg(failure.text));
        break;
    case Kind::Client:
        MIV_LOG_ERROR(QStringLiteral("Dropbox client error: %1").arg(failure.clientError.description()));
        // A cancelled request is no failure.
        setError(failure.isCancel() ? plat::Error() : failure.clientError);
        return;
    // complete() sends Route failures to mapRouteError, so these kinds get no log line here and
    // just take the shared error below.
    case Kind::Route:
    case Kind::None:
        break;
    }
    // A reply without a word still fails with a text the user can read.
    const QString text = failure.text.isEmpty() ? tr("Unknown dropbox error") : failure.text;
    // The status serves as the error code: status 429 with an empty text gives code 429 and
    // "Unknown dropbox error".
    setError(plat::Error(QString::fromLatin1(ksDropboxErrorDomain), failure.status, text));
}
