#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class IMivAsyncActionDelegate;
class IMivFileOperationRefreshDelegate;
class MivFileOperationData;
class QObject;

// Every copy, move, trash, link, pack and unpack of the window passes
// through the one operations controller. It makes the operation record from
// the command and starts it. The engine that queues and runs records comes
// later; until then a started record goes to the recorder that tests set,
// and without one it is logged and nothing starts. GUI thread.
class MivOperationsController
{
public:
    // Operation kinds of the record.
    enum Kind : qint32 { Copy = 0, Move = 1, MoveToTrash = 2, SymLink = 3, Decompress = 4, Compress = 5 };
    // Overwrite options of the record.
    enum Option : qint64 { Ask = 1, Overwrite = 2 };

    // One started operation, as the engine receives it.
    struct Execution
    {
        std::shared_ptr<MivFileOperationData> record;
        // The window for its dialogs; null runs it without dialogs or progress.
        QPointer<QWidget> window;
        std::weak_ptr<IMivFileOperationRefreshDelegate> refreshDelegate;
        std::shared_ptr<IMivAsyncActionDelegate> actionDelegate;
        // The copy dialog would ask first.
        bool confirm = false;
    };
    using Recorder = std::function<void(const Execution& execution)>;

    static MivOperationsController& instance();

    // Makes the record (a root destination replaced by its root item) and
    // starts it. With a window the dialog asks first for every kind but a
    // copy or move that is sent to the background or needs no confirmation,
    // which start with option 1 (ask); without a window it starts at once,
    // without progress, with option 2 (overwrite) unless the caller names
    // another option. Answers whether it was handed on (to the engine, or
    // to the dialog that asks first); when not, no callback will come.
    bool executeOperation(qint32 kind, QWidget* window, const QList<MivFileDataPtr>& sources,
                          const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest, const QString& destName,
                          const std::shared_ptr<IMivFileOperationRefreshDelegate>& delegate,
                          const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate, bool recursive,
                          QObject* sourcePanel, QObject* destPanel,
                          std::optional<qint64> windowlessOption = std::nullopt);

    // A new record of the kind, with a fresh identifier.
    std::shared_ptr<MivFileOperationData> createOperation(qint32 kind, const QList<MivFileDataPtr>& sources,
                                                          const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest,
                                                          bool recursive);

    // Tests receive the started operations; an empty recorder restores
    // "log and start nothing". Answers the previous one.
    static Recorder setRecorder(Recorder recorder);

private:
    MivOperationsController() = default;
    bool start(const Execution& execution);
};
