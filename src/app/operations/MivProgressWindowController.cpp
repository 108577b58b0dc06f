#include "app/operations/MivProgressWindowController.h"

#include "FileData/MivExec.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/Log.h"

std::shared_ptr<MivProgressWindowController> MivProgressWindowController::initWithOperation(
    const std::shared_ptr<MivFileOperationData>& operation)
{
    return std::shared_ptr<MivProgressWindowController>(new MivProgressWindowController(operation));
}

void MivProgressWindowController::openView()
{
    if (const auto record = operation())
        record->start();
}

void MivProgressWindowController::setSubjectString(const QString&) {}

void MivProgressWindowController::closeView()
{
    if (m_closed.exchange(true))
        return;
    const auto record = operation();
    if (!record)
        return;
    // The sheet closes on a later turn, after the step that ended it.
    MivExec::runAsyncOnMainThread([record] { record->close(); });
}
