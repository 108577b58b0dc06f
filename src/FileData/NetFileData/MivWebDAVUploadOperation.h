#pragma once

#include "FileData/NetFileData/DavOperationBase.h"
#include "FileData/Transfer/IMivUploadOperation.h"

#include <QUrl>

class MivWebDAVFileData;

// The PUT of a WebDAV file for an upload loader: the body is pulled from the
// loader's input stream as the copy supplies it, with "Content-Length" the
// source's size. The body goes once only; a body that ends short, runs
// longer than announced or belongs to a copy that did not finish is never
// completed, so the server keeps the old file (Apache and nginx write a PUT
// to a temporary file and put it in place only when the whole body came).
// A source of no bytes is an empty PUT, sent once the copy has finished.
class MivWebDAVUploadOperation : public DavOperationBase, public IMivUploadOperation
{
public:
    // Null unless the item has a connection and a URL.
    static std::shared_ptr<MivWebDAVUploadOperation> create(const std::shared_ptr<MivWebDAVFileData>& item);
    MivWebDAVUploadOperation(MivWebDAVConnectionPtr connection, QUrl fileURL);

    std::weak_ptr<IMivUploaderProtocol> loader() const override;
    void setLoader(const std::weak_ptr<IMivUploaderProtocol>& loader) override;
    QString fileName() const override;
    void setFileName(const QString& fileName) override;
    std::shared_ptr<plat::InputStream> inputStream() const override;
    void setInputStream(const std::shared_ptr<plat::InputStream>& inputStream) override;
    quint64 length() const override { return m_length.load(); }
    void setLength(quint64 length) override { m_length.store(length); }
    QUrl fileURL() const { return m_fileURL; }

    void requestDidFail(DavRequest& request, const plat::Error& error) override;

protected:
    bool doStartOperation() override;
    void doOperation() override;

private:
    // The copy handed over the whole source: the loader's verdict.
    bool sourceCompleted() const;
    // Why our side refused to complete the body; the first reason stays.
    void setBodyError(const plat::Error& error);

    const QUrl m_fileURL;
    std::atomic<quint64> m_length{0};
    mutable plat::Mutex m_fieldMutex;
    std::weak_ptr<IMivUploaderProtocol> m_loader MIV_GUARDED_BY(m_fieldMutex);
    QString m_fileName MIV_GUARDED_BY(m_fieldMutex);
    std::shared_ptr<plat::InputStream> m_inputStream MIV_GUARDED_BY(m_fieldMutex);
    plat::Error m_bodyError MIV_GUARDED_BY(m_fieldMutex);
};
