#include "app/operations/MivExecFileOperation.h"

#include "FileData/MivFileData.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "platform/Log.h"

qint32 MivExecFileOperation(const std::shared_ptr<MivFileOperationData>& operation, quint32 flags,
                            const std::shared_ptr<IMivFileOperationCallback>& callback, double changeInterval)
{
    if (!operation)
        return 0;
    MIV_LOG_DEBUG(QStringLiteral("[%1] EXECUTE with flags: %2, with change interval: %3")
                      .arg(operation->uuid())
                      .arg(flags)
                      .arg(changeInterval));
    if (operation->localSystemOperation()) {
        // The step works on the entry itself, never on what a link leads to
        // (a link's real path names its target: moving or trashing that
        // would act on a file elsewhere and leave the link dangling). A
        // link is copied or moved as the link it is, its text unchanged;
        // trashed, it goes to the trash as the link it is.
        return operation->performFileOperationForSource(operation->sourceEntryPath(), operation->destPath(),
                                                        operation->destName(), flags, callback, changeInterval,
                                                        nullptr);
    }
    if (operation->copyOrMoveOperation() || operation->compressOperation()) {
        const auto processor = MivFileOperationProcessor::create(operation);
        operation->setProcessor(processor);
        processor->setChangeInterval(changeInterval);
        return processor->processWithCallback(callback, flags);
    }
    return 0;
}
