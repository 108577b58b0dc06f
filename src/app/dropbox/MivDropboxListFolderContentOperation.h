#pragma once

#include "app/dropbox/MivDropboxV2Operation.h"
#include <QList>

// A folder's entries: the first page only, not recursive; "/" lists the
// account's top folder.
class MivDropboxListFolderContentOperation : public MivDropboxV2Operation
{
public:
    using MivDropboxV2Operation::MivDropboxV2Operation;

    QList<MivDropboxMetadata> entries() const;

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;

private:
    mutable plat::Mutex m_entriesMutex;
    QList<MivDropboxMetadata> m_entries MIV_GUARDED_BY(m_entriesMutex);
};
