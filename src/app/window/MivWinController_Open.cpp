#include "app/window/MivWinController.h"

#include "FileData/MivFileData.h"
#include "app/inspector/MivInfoDrawerController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/window/MivFileOpenController.h"
#include "app/window/MivMainWindow.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"

#include <QAction>

MivFileOpenController* MivWinController::fileOpener()
{
    if (!m_fileOpener)
        m_fileOpener = new MivFileOpenController(this);
    return m_fileOpener;
}

void MivWinController::openFile(const MivFileDataPtr& file, qint32 forOperation)
{
    fileOpener()->openFile(file, forOperation);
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
