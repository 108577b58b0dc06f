/*
 * Asks for one entry's metadata; the three overrides supply the request, the handling of its reply
 * and the log line for a failure.
 */
#pragma once

#include "app/dropbox/MivDropboxV2Operation.h"

// The metadata of one entry.
class MivDropboxMetadataOperation : public MivDropboxV2Operation
{
public:
    using MivDropboxV2Operation::MivDropboxV2Operation;

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;
};
