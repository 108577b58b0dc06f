/*
 * Plugs folder creation into the shared operation flow by overriding how the request is sent, its
 * reply stored, and its failures logged and mapped.
 */
#pragma once

#include "app/dropbox/MivDropboxClientOperation.h"

// Makes a folder.
class MivDropboxCreateFolderOperation : public MivDropboxClientOperation
{
public:
    using MivDropboxClientOperation::MivDropboxClientOperation;

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;
    void mapRouteError(const MivDropboxFailure& failure) override;
};
