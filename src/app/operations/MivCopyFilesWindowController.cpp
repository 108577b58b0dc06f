#include "app/operations/MivCopyFilesWindowController.h"

#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"

void MivCopyFilesWindowController::executeOperation(const std::shared_ptr<MivFileOperationData>& operation, QWidget*)
{
    if (!operation)
        return;
    const auto context = MivContext::context();
    operation->setMergeFolders(context && context->doMergeFolders());
    operation->setCopyFilePermissions(context && context->doCopyPermissions());
    MivOperationsController::instance().startAsyncOperation(operation, MivOperationsController::Ask, nullptr, QString(),
                                                            nullptr);
}
