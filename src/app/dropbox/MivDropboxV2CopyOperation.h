#pragma once

#include "app/dropbox/MivDropboxClientOperation.h"

// Copies an entry to destPath; nothing is sent without one.
class MivDropboxV2CopyOperation : public MivDropboxClientOperation
{
public:
    using MivDropboxClientOperation::MivDropboxClientOperation;

    QString destPath() const;
    void setDestPath(const QString& destPath);

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;
    bool sendsNothing() const override;
    void mapRouteError(const MivDropboxFailure& failure) override;

private:
    mutable plat::Mutex m_destMutex;
    QString m_destPath MIV_GUARDED_BY(m_destMutex);
};
