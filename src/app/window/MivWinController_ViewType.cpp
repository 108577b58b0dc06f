#include "app/window/MivWinController.h"

#include "app/panel/MivFilesViewController.h"
#include "app/window/MivMainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

// Switching the active panel between its list and its thumbnails, from the
// View menu and the toolbar, and keeping both showing the panel's type.

void MivWinController::buildViewTypeMenu()
{
    // The view-type control's segments, as the View menu names them.
    const std::pair<const char*, int> types[] = {
        {QT_TR_NOOP("as List"), MivFilesViewController::kViewTypeList},
        {QT_TR_NOOP("as Thumbnails"), MivFilesViewController::kViewTypeThumbnails},
    };
    m_viewTypeMenu = new QMenu(tr("View Type"), m_window.get());
    m_viewTypeMenu->setObjectName(QStringLiteral("viewTypeMenu"));
    auto* group = new QActionGroup(m_viewTypeMenu);
    for (const auto& segment : types) {
        const int type = segment.second;
        QAction* item = m_viewTypeMenu->addAction(tr(segment.first));
        item->setData(type);
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, type] { mainViewAction(type); });
    }
    QAction* control = m_controls.value(QStringLiteral("customViewControl"));
    control->setMenu(m_viewTypeMenu);
    // A press opens the menu: the control has no action of its own.
    if (auto* button = qobject_cast<QToolButton*>(m_mainToolbar->widgetForAction(control)))
        button->setPopupMode(QToolButton::InstantPopup);
}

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
    // The view-type control names the type shown and ticks it in its menu.
    if (QAction* control = m_controls.value(QStringLiteral("customViewControl")))
        control->setText(thumbnails ? tr("Thumbnails") : tr("List"));
    if (m_viewTypeMenu) {
        for (QAction* item : m_viewTypeMenu->actions())
            item->setChecked(item->data().toInt() == panel->viewType());
    }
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
