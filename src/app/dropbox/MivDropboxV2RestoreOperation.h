/*
 * Adds a revision to the inherited request state, guarded by a mutex of its own, and overrides the
 * hooks that send the request, store its answer, word the failure log line and map route errors.
 */
#pragma once

#include "app/dropbox/MivDropboxClientOperation.h"

// Restores a file to an earlier revision.
class MivDropboxV2RestoreOperation : public MivDropboxClientOperation
{
public:
    using MivDropboxClientOperation::MivDropboxClientOperation;

    QString revision() const;
    void setRevision(const QString& revision);

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;
    void mapRouteError(const MivDropboxFailure& failure) override;

private:
    mutable plat::Mutex m_revisionMutex;
    QString m_revision MIV_GUARDED_BY(m_revisionMutex);
};
