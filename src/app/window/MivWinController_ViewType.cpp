#include "app/window/MivWinController.h"

#include "app/panel/MivFilesViewController.h"
#include "app/window/MivMainWindow.h"

#include <QAction>
#include <QMenuBar>

// Switching the active panel between its list and its thumbnails, from the
// View menu and the toolbar, and keeping both showing the panel's type.

void MivWinController::mainViewAction(int viewType)
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    panel->setViewType(viewType);
    updateViewTypeControls(panel);
}

void MivWinController::toggleFileView()
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    mainViewAction(panel->viewType() == MivFilesViewController::kViewTypeList
                       ? MivFilesViewController::kViewTypeThumbnails
                       : MivFilesViewController::kViewTypeList);
}

void MivWinController::updateViewTypeControls(MivFilesViewController* panel)
{
    if (!panel || panel != activePanel())
        return;
    const bool thumbnails = panel->viewType() == MivFilesViewController::kViewTypeThumbnails;
    if (QAction* control = m_controls.value(QStringLiteral("fileViewControl")))
        control->setChecked(thumbnails);
    // The View menu's items are found by their action; "as List" is its
    // first view item and "as Thumbnails" its last.
    if (!m_window || !m_window->menuBar())
        return;
    constexpr int kAsList = 450;
    constexpr int kAsThumbnails = 453;
    for (QAction* item : m_window->menuBar()->findChildren<QAction*>(QStringLiteral("selectFilesView:"))) {
        const int tag = item->data().toInt();
        item->setChecked(tag == (thumbnails ? kAsThumbnails : kAsList));
    }
}
