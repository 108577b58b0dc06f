/*
 * Lets a side hand over the panel of its selected tab and take another in its place, so panels can
 * be exchanged without being rebuilt. clearView detaches the present view and is the step to take
 * before swapPanel, which installs the incoming panel and returns the one it replaced. Both act on
 * the selected tab only, whose page stays where it is.
 */
#include "app/tabs/MivFilesTabViewController.h"

#include "FileData/MivFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivDriveButtonBar.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "platform/Log.h"

#include <QLayout>

// isVisible is false also when a parent is hidden, so a side in a hidden window takes no panel.
bool MivFilesTabViewController::canTakePanel() const
{
    const TabItemPtr tab = selectedTabViewItem();
    return window() && isVisible() && tab && tab->panel() && tab->view();
}

QWidget* MivFilesTabViewController::clearView()
{
    const TabItemPtr tab = selectedTabViewItem();
    if (!tab || !tab->panel())
        return nullptr;
    const PanelPtr panel = tab->panel();
    panel->clearIdentifier();
    QWidget* view = panel->panelView();
    if (QWidget* page = tab->view()) {
        // The proxy points into the view about to leave; kept, it would send the page's focus to a
        // table elsewhere.
        page->setFocusProxy(nullptr);
        if (view && view->parentWidget() == page) {
            view->hide();
            page->layout()->removeWidget(view);
            // The panel owns its view while no page holds it.
            view->setParent(nullptr);
        }
    }
    return view;
}

MivFilesTabViewController::PanelPtr MivFilesTabViewController::swapPanel(const PanelPtr& panel, const QString& context,
                                                                          const QVariantMap& columns,
                                                                          const std::optional<QVariantMap>& lock)
{
    // Checked before anything is changed, so a null result leaves both the tab and the given panel
    // untouched.
    if (!panel || !canTakePanel()) {
        MIV_LOG_DEBUG(QStringLiteral("The side is not in a window or is hidden; no panel taken"));
        return nullptr;
    }
    const TabItemPtr tab = selectedTabViewItem();
    panel->setIdentifier(m_ident);
    panel->setEntry(entry());
    PanelPtr old = tab->replacePanel(panel);
    tab->setContext(context);
    QWidget* page = tab->view();
    if (QWidget* view = panel->panelView()) {
        page->layout()->addWidget(view);
        view->show();
        page->setFocusProxy(panel->filesTable());
    }
    // The side keeps its column layout; the panel shows it.
    if (!columns.isEmpty())
        panel->applyColumnConfiguration(columns);
    // No lock value leaves the tab's lock as it is, whereas a given map sets it, and a missing
    // "lock" or "soft" key reads as false.
    if (lock) {
        const QVariant data = lock->value(QStringLiteral("data"));
        setLockedForItem(tab, lock->value(QStringLiteral("lock")).toBool(), lock->value(QStringLiteral("soft")).toBool(),
                         lock->value(QStringLiteral("ctx")).toString(),
                         data.isValid() ? std::optional<QVariantMap>(data.toMap()) : std::nullopt);
    }
    tabLabelChanged(tab.get());
    if (const MivFileDataPtr shown = panel->context())
        updateVisualData(shown, tab);
    // Lowered only while the drive button is matched to the tab's folder, since the panel arrives
    // with its contents. It ends as true whatever it was before.
    m_reloadOnSegmentSelection = false;
    m_driveSegments->selectSegmentWithContext(tab->context());
    m_reloadOnSegmentSelection = true;
    return old;
}
