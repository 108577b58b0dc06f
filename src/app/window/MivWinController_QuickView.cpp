/*
 * Ties the window to its quick view controller. buildQuickView hands that controller the split,
 * the window and callbacks, and the other methods forward to m_quickView. It has to run before
 * showQuickViewPanel or quickLookPreview, while closeQuickViewPanel and sideView also answer
 * without a controller.
 */
#include "app/window/MivWinController.h"

#include "app/controls/MivCollapsibleSplitView.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesViewController.h"
#include "app/quickview/MivQuickViewController.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"

#include <QAction>

void MivWinController::buildQuickView()
{
    MivQuickViewController::Host host;
    host.filesSplit = m_filesSplit;
    host.window = m_window.get();
    // The callbacks look up the panel each time they run, so a change of active side needs no new
    // Host.
    host.oppositeSideView = [this]() -> QWidget* { return oppositeTabPanel(); };
    host.selectedFile = [this] {
        MivFilesViewController* panel = activePanel();
        return panel ? panel->selectedFile() : nullptr;
    };
    host.selectedContext = [this] {
        MivFilesViewController* panel = activePanel();
        return panel ? panel->selectedContext() : QList<MivFileDataPtr>();
    };
    host.activeView = [this]() -> QWidget* {
        MivFilesViewController* panel = activePanel();
        return panel ? panel->filesTable() : nullptr;
    };
    m_quickView = new MivQuickViewController(std::move(host), this);
    connect(m_controls.value(QStringLiteral("quickLookControl")), &QAction::triggered, this,
            &MivWinController::quickLookPreview);
}

void MivWinController::showQuickViewPanel()
{
    m_quickView->showQuickViewPanel();
}

void MivWinController::quickLookPreview()
{
    m_quickView->quickPreview();
}

bool MivWinController::closeQuickViewPanel()
{
    return m_quickView && m_quickView->closeQuickViewPanel();
}

// Before the controller exists a side stands for itself; afterwards standInFor decides which
// widget is returned.
QWidget* MivWinController::sideView(MivFilesTabViewController* side) const
{
    return m_quickView ? m_quickView->standInFor(side) : side;
}
