/*
 * Wires the window's back and forward controls to the folder history of the active panel. A click,
 * or a pick from a control's menu, asks that panel to move through its history, and a callback
 * then sets the controls again. Panels also report history changes through a signal. All these
 * paths meet in one update method, which ignores a panel that is not active, so the controls,
 * shared by the whole window, show the active panel's history.
 */
#include "app/window/MivWinController.h"

#include "FileData/MivFileData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/window/MivMainWindow.h"

#include <QAction>
#include <QMenu>

void MivWinController::buildHistoryMenus()
{
    // Titles differ, so the two menus can be told apart by them too.
    m_backHistoryMenu = new QMenu(tr("Context menu prev"), m_window.get());
    m_backHistoryMenu->setObjectName(QStringLiteral("backHistoryMenu"));
    m_forwardHistoryMenu = new QMenu(tr("Context menu next"), m_window.get());
    m_forwardHistoryMenu->setObjectName(QStringLiteral("forwardHistoryMenu"));
    // The menus start empty and are filled as they open, so history changes need not touch them in
    // between.
    for (QMenu* menu : {m_backHistoryMenu, m_forwardHistoryMenu})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    // Pressing and holding a control opens its menu.
    m_controls.value(QStringLiteral("prevNextControl.back"))->setMenu(m_backHistoryMenu);
    m_controls.value(QStringLiteral("prevNextControl.forward"))->setMenu(m_forwardHistoryMenu);
    connect(m_controls.value(QStringLiteral("prevNextControl.back")), &QAction::triggered, this,
            &MivWinController::prevAction);
    connect(m_controls.value(QStringLiteral("prevNextControl.forward")), &QAction::triggered, this,
            &MivWinController::nextAction);
}

void MivWinController::prevAction()
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    // The callback may outlive the window or the panel, so both are held by QPointer and checked
    // before use.
    QPointer<MivWinController> self(this);
    QPointer<MivFilesViewController> target(panel);
    panel->prevContext([self, target](bool) {
        if (self && target)
            self->updatePrevNextControlsForPanel(target);
    });
}

void MivWinController::nextAction()
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    QPointer<MivWinController> self(this);
    QPointer<MivFilesViewController> target(panel);
    panel->nextContext([self, target](bool) {
        if (self && target)
            self->updatePrevNextControlsForPanel(target);
    });
}

void MivWinController::prevNextMenuAction(const MivFileDataPtr& entry)
{
    MivFilesViewController* panel = activePanel();
    if (!entry || !panel)
        return;
    QPointer<MivWinController> self(this);
    QPointer<MivFilesViewController> target(panel);
    panel->updateNavContext(entry, [self, target](bool) {
        if (self && target)
            self->updatePrevNextControlsForPanel(target);
    });
}

void MivWinController::updatePrevNextControlsForPanel(MivFilesViewController* panel)
{
    // The user may have switched panels before the callback came; a late answer must not set the
    // controls for a panel that is no longer active.
    if (!panel || panel != activePanel())
        return;
    for (const char* name : {"prevNextControl.back", "prevNextControl.forward"}) {
        const QString control = QString::fromLatin1(name);
        m_controls.value(control)->setEnabled(validateToolbarControl(control, panel));
    }
    Q_EMIT prevNextEnabledChanged(panel->prevEnabled(), panel->nextEnabled());
}

void MivWinController::panelHistoryChanged()
{
    // sender() is set only while a signal is being delivered, so a direct call does nothing.
    if (auto* panel = qobject_cast<MivFilesViewController*>(sender()))
        updatePrevNextControlsForPanel(panel);
}

void MivWinController::menuNeedsUpdate(QMenu* menu)
{
    const bool back = menu == m_backHistoryMenu;
    if (!back && menu != m_forwardHistoryMenu)
        return;
    MivFilesViewController* panel = activePanel();
    if (!panel) {
        menu->clear();
        return;
    }
    // A menu whose control is disabled keeps what it had.
    const QAction* control = m_controls.value(QLatin1String(back ? "prevNextControl.back" : "prevNextControl.forward"));
    if (!control->isEnabled())
        return;
    menu->clear();
    // Null entries are left out, so the menu can be shorter than the history. A folder "R&D" gets
    // the text "R&&D", which Qt draws as "R&D".
    for (const MivFileDataPtr& entry : back ? panel->prevHistory() : panel->nextHistory()) {
        if (!entry)
            continue;
        // A title is a folder's name: an "&" in it is no mnemonic.
        QAction* item = menu->addAction(entry->displayName().replace(QLatin1Char('&'), QLatin1String("&&")));
        item->setObjectName(QStringLiteral("prevNextMenuAction:"));
        item->setData(QVariant::fromValue(entry));
        // The lambda keeps its own copy of the entry, so a pick doesn't depend on the history list
        // still holding it.
        connect(item, &QAction::triggered, this, [this, entry] { prevNextMenuAction(entry); });
    }
}
