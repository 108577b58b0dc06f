#pragma once

#include "FileData/Transfer/IMivUploadOperation.h"
#include "app/dropbox/MivDropboxV2Operation.h"

// Uploads length bytes read from the input stream (which the loader fills)
// to the path. An upload that may replace a file says so with mode
// "overwrite"; otherwise mode "add" makes an existing file a write
// conflict. The name and the loader are kept for the loader's side.
class MivDropboxUploadOperation : public MivDropboxV2Operation, public IMivUploadOperation
{
public:
    using MivDropboxV2Operation::MivDropboxV2Operation;

    std::weak_ptr<IMivUploaderProtocol> loader() const override;
    void setLoader(const std::weak_ptr<IMivUploaderProtocol>& loader) override;
    QString fileName() const override;
    void setFileName(const QString& fileName) override;
    std::shared_ptr<plat::InputStream> inputStream() const override;
    void setInputStream(const std::shared_ptr<plat::InputStream>& inputStream) override;
    quint64 length() const override;
    void setLength(quint64 length) override;
    bool overwrite() const;
    void setOverwrite(bool overwrite);

protected:
    void doOperation() override;
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    void mapRouteError(const MivDropboxFailure& failure) override;
    QString failureLogLine() const override;

private:
    mutable plat::Mutex m_fieldsMutex;
    std::weak_ptr<IMivUploaderProtocol> m_loader MIV_GUARDED_BY(m_fieldsMutex);
    QString m_fileName MIV_GUARDED_BY(m_fieldsMutex);
    std::shared_ptr<plat::InputStream> m_inputStream MIV_GUARDED_BY(m_fieldsMutex);
    quint64 m_length MIV_GUARDED_BY(m_fieldsMutex) = 0;
    bool m_overwrite MIV_GUARDED_BY(m_fieldsMutex) = false;
};
