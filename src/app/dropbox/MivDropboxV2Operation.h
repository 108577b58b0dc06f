#pragma once

#include "FileData/Transfer/MivEventLoopOperation.h"
#include "app/dropbox/MivDropboxMetadata.h"
#include "app/dropbox/MivDropboxReply.h"
#include "platform/Mutex.h"

#include <QString>

#include <initializer_list>

#include <memory>
#include <optional>

class MivDropboxClient;
namespace plat {
class HttpCancellation;
}

// Error domain of the Dropbox requests' own errors.
inline constexpr const char* ksDropboxErrorDomain = "mivo.dropbox.error.domain";

// One request to the service as an item waits for it (performOperation):
// the request runs on the queue "com.quorvex.dropbox-operation-queue"
// while the operation turns its own thread's event loop, then the answer is
// stored or mapped to an error and the operation finishes. Without a linked
// account it finishes at once with no answer and no error. Cancelling
// cancels the running request, which then ends without an error.
class MivDropboxV2Operation : public MivEventLoopOperation
{
public:
    static constexpr qint64 kLookupErrorCode = -2014;
    static constexpr qint64 kWriteErrorCode = -2015;
    static constexpr qint64 kOtherErrorCode = -9999;

    // Without a client, the process's (MivDropboxClient::shared()).
    explicit MivDropboxV2Operation(std::shared_ptr<MivDropboxClient> client = nullptr);
    ~MivDropboxV2Operation() override;

    QString path() const;
    void setPath(const QString& path);
    std::optional<MivDropboxMetadata> metadata() const;
    // The running request's handle; null before it started.
    std::shared_ptr<plat::HttpCancellation> currentTask() const;

    void cancel() override;

    // A route error's outer tag and what it means for a request; a tag in
    // no rule is "other".
    struct RouteRule
    {
        const char* tag;
        bool write;
        // The error is about the destination path, not the path.
        bool destination;
    };

    // Route and transport errors as the items show them.
    void handleLookupError(const MivDropboxFailure& failure, const QString& path);
    void handleWriteError(const MivDropboxFailure& failure, const QString& path);
    void handleOtherError(const MivDropboxFailure& failure);
    void handleDBError(const MivDropboxFailure& failure);

protected:
    void doOperation() override;
    void setMetadata(const std::optional<MivDropboxMetadata>& metadata);
    const std::shared_ptr<MivDropboxClient>& client() const { return m_client; }

    // The request finishes at once without sending anything.
    virtual bool sendsNothing() const { return false; }
    // Runs the request on the calling worker.
    virtual MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) = 0;
    // A successful answer; false when it cannot be read.
    virtual bool store(const MivDropboxReply& reply) = 0;
    // The request's own errors: the path's lookup failure by default.
    virtual void mapRouteError(const MivDropboxFailure& failure);
    // The line logged when the request failed, with the path.
    virtual QString failureLogLine() const = 0;
    void mapRouteErrorBy(const MivDropboxFailure& failure, std::initializer_list<RouteRule> rules,
                         const QString& destination = QString());

private:
    void complete(const MivDropboxReply& reply);

    const std::shared_ptr<MivDropboxClient> m_client;
    mutable plat::Mutex m_mutex;
    QString m_path MIV_GUARDED_BY(m_mutex);
    std::optional<MivDropboxMetadata> m_metadata MIV_GUARDED_BY(m_mutex);
    std::shared_ptr<plat::HttpCancellation> m_task MIV_GUARDED_BY(m_mutex);
};
