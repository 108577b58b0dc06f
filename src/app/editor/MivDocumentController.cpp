#include "app/editor/MivDocumentController.h"

#include "app/editor/MivFileContentController.h"

MivDocumentController& MivDocumentController::sharedDocumentController()
{
    // Never destroyed: documents still open at exit own windows, which must
    // not go after the application object.
    static auto* shared = new MivDocumentController();
    return *shared;
}

MivDocumentController::~MivDocumentController() = default;

void MivDocumentController::addDocument(std::unique_ptr<MivFileContentController> document)
{
    if (!document)
        return;
    MivFileContentController* added = document.get();
    m_documents.push_back(std::move(document));
    // The window ends the document.
    connect(added, &MivFileContentController::windowClosed, this, [this, added] { removeDocument(added); });
}

void MivDocumentController::removeDocument(MivFileContentController* document)
{
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        if (it->get() == document) {
            // The signal that brought us here may still be on the document's
            // stack: it goes on a later turn.
            it->release()->deleteLater();
            m_documents.erase(it);
            return;
        }
    }
}

QList<MivFileContentController*> MivDocumentController::documents() const
{
    QList<MivFileContentController*> list;
    for (const auto& document : m_documents)
        list << document.get();
    return list;
}

void MivDocumentController::closeAllDocuments()
{
    // Deleting a document deletes its window, whose end must not find the
    // list half emptied.
    auto taken = std::move(m_documents);
    m_documents.clear();
    for (auto& document : taken)
        document->disconnect(this);
    taken.clear();
}
