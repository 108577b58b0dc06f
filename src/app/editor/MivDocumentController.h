#pragma once

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class MivFileContentController;

// The open viewer and editor documents of the process. It owns each document
// from its opening until its window closes; the documents know nothing of
// the list. Documents are never remembered once closed, so there are no
// recent documents to keep or clear. GUI thread only.
class MivDocumentController : public QObject
{
    Q_OBJECT

public:
    // The one instance, made on first use (the application makes it while
    // it starts, before any document opens).
    static MivDocumentController& sharedDocumentController();

    // Takes the document; it stays until its window is destroyed.
    void addDocument(std::unique_ptr<MivFileContentController> document);
    // Lets go of the document (deleted on a later turn); nothing when it is
    // not on the list.
    void removeDocument(MivFileContentController* document);
    QList<MivFileContentController*> documents() const;
    // Closes every open document's window, unsaved changes dropped (quit, tests).
    void closeAllDocuments();

private:
    MivDocumentController() = default;
    ~MivDocumentController() override;

    std::vector<std::unique_ptr<MivFileContentController>> m_documents;
};
