#pragma once

#include "app/dropbox/MivDropboxV2Operation.h"
#include <QList>

// A folder's entries, every page of them (MivDropboxFolderListing), not
// recursive; "/" lists the account's top folder. A listing that fails on a
// later page fails whole.
class MivDropboxListFolderContentOperation : public MivDropboxV2Operation
{
public:
    using MivDropboxV2Operation::MivDropboxV2Operation;

    QList<MivDropboxMetadata> entries() const;
    // After a failure: the first page had come, a later one did not.
    bool failedAfterFirstPage() const;

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;

private:
    mutable plat::Mutex m_entriesMutex;
    QList<MivDropboxMetadata> m_entries MIV_GUARDED_BY(m_entriesMutex);
    bool m_unreadable MIV_GUARDED_BY(m_entriesMutex) = false;
    bool m_failedAfterFirstPage MIV_GUARDED_BY(m_entriesMutex) = false;
};
