#include "app/window/MivWinController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/inspector/MivInfoDrawerController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivFileOpenController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"

#include <QAction>
#include <QPointer>
#include <QThread>

MivFileOpenController* MivWinController::fileOpener()
{
    // Made on first use as the window's child: on the window's thread only.
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_fileOpener)
        m_fileOpener = new MivFileOpenController(this);
    return m_fileOpener;
}

void MivWinController::openFile(const MivFileDataPtr& file, qint32 forOperation)
{
    // Items ask for their opening on the thread that activates them, often a
    // worker (a server's file opened by its address); the opener and what it
    // shows live on the GUI thread.
    const QPointer<MivWinController> self(this);
    MivExec::runOnMainThreadAsync([self, file, forOperation] {
        if (self)
            self->fileOpener()->openFile(file, forOperation);
    });
}

void MivWinController::openFileFor(qint32 operation)
{
    MivFilesViewController* panel = activePanel();
    const MivFileDataPtr item = panel ? panel->selectedFile() : nullptr;
    MIV_LOG_INFO(QStringLiteral("[MivWinController] Open file for view operation: %1").arg(operation));
    MIV_LOG_INFO(QStringLiteral("[MivWinController] %1 file: %2")
                     .arg(operation == MivFileDataOpener::kOperationEdit ? QStringLiteral("EDIT")
                                                                         : QStringLiteral("VIEW"),
                          item ? item->description() : QStringLiteral("(null)")));
    // The status bar's spinner turns until the opening ended.
    notifyStart(nullptr);
    const QPointer<MivWinController> self(this);
    fileOpener()->openFile(item, operation, [self] {
        if (self)
            self->notifyStop(nullptr);
    });
}

MivInfoDrawerController* MivWinController::infoDrawer()
{
    if (m_infoDrawer)
        return m_infoDrawer;
    m_infoDrawer = new MivInfoDrawerController(this, m_window.get(), [this]() -> MivFileDataPtr {
        MivFilesViewController* panel = activePanel();
        return panel ? panel->selectedFile() : nullptr;
    });
    connect(m_infoDrawer, &MivInfoDrawerController::shownChanged, this, [this](bool shown) {
        if (QAction* control = toolbarControl(QStringLiteral("infoControl")))
            control->setChecked(shown);
    });
    return m_infoDrawer;
}

void MivWinController::showHideInfo()
{
    infoDrawer()->showHideInfo();
}

bool MivWinController::infoShowed() const
{
    return m_infoDrawer && m_infoDrawer->infoShowed();
}

void MivWinController::restoreInfoDrawer()
{
    const auto context = MivContext::context();
    if (context && context->dict().value(MivInfoDrawerController::kDrawerStateKey).toInt() == 2)
        infoDrawer()->setInfoShowed(true);
}
