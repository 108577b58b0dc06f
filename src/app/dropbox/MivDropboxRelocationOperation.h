#pragma once

#include "app/dropbox/MivDropboxClientOperation.h"

// A request that takes an entry from path to destPath (a move or a copy):
// the same arguments, answer and route errors, another endpoint. Nothing is
// sent without a destination.
class MivDropboxRelocationOperation : public MivDropboxClientOperation
{
public:
    using MivDropboxClientOperation::MivDropboxClientOperation;

    QString destPath() const;
    void setDestPath(const QString& destPath);

protected:
    // The endpoint, as "files/move_v2".
    virtual QString route() const = 0;

    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    bool sendsNothing() const override;
    void mapRouteError(const MivDropboxFailure& failure) override;

private:
    mutable plat::Mutex m_destMutex;
    QString m_destPath MIV_GUARDED_BY(m_destMutex);
};
