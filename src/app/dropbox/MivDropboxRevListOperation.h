/*
 * Fetches the revisions of one path: send makes the request, store parses the reply and replaces
 * the list under the mutex, and revisions() hands out a copy.
 */
#pragma once

#include "app/dropbox/MivDropboxClientOperation.h"
#include <QList>

// A file's revisions, newest first.
class MivDropboxRevListOperation : public MivDropboxClientOperation
{
public:
    using MivDropboxClientOperation::MivDropboxClientOperation;

    QList<MivDropboxMetadata> revisions() const;

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;

private:
    // Mutable so that the const getter can lock it.
    mutable plat::Mutex m_revisionsMutex;
    QList<MivDropboxMetadata> m_revisions MIV_GUARDED_BY(m_revisionsMutex);
};
