#pragma once

#include "app/preferences/IMivPreferencePane.h"
#include "app/preferences/MivShortcutRecorder.h"
#include "app/preferences/MivShortcutsData.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class MivMainMenu;
class MivShortcutTable;
class MivShortcutTableCellView;
class QPushButton;

// The Shortcuts pane: a row per command of the main menu, grouped by its
// top-level menus, and a row per other shortcut of the settings' registry,
// each with a recorder. The recorder of the selected row alone is editable;
// a recorded combination goes at once to the menu item (and is stored) or
// to the registry. The Tools and Plug-ins menus are left out: their items
// come and go while the program runs. The rows are made once and again
// only by Restore Defaults. GUI thread only.
class MivPrefShortcutsViewController : public QWidget, public IMivPreferencePane
{
    Q_OBJECT

public:
    // The main menu whose items the rows stand for; it outlives the pane.
    explicit MivPrefShortcutsViewController(MivMainMenu* mainMenu, QWidget* parent = nullptr);
    ~MivPrefShortcutsViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("MivPrefShortcutsViewController"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("Shortcuts"); }
    void viewDidAppear() override;
    QWidget* view() override { return this; }

    const QList<MivShortcutsData>& dataArray() const { return m_dataArray; }
    MivShortcutTable* tableView() const { return m_tableView; }

    // Every menu item gets back the key it was built with, every other
    // shortcut its default; the rows are made again and the selected row
    // stays selected.
    void doRestoreDefaults();

private:
    void reloadData();
    void dataForItem(QAction* item, const QString& label);
    void fillTable();
    void fillRow(int row);
    MivShortcutTableCellView* makeCell(int row);
    void shortcutChanged(int row, const std::optional<MivToolShortcut>& value);
    // The other shortcut, not the row recording, that holds the combination.
    std::optional<MivShortcutRecorder::Holder> otherShortcutHolding(const MivToolShortcut& value, int recordingRow);
    void clearShortcut(int row);
    void selectionChanged();

    QPointer<MivMainMenu> m_mainMenu;
    QList<MivShortcutsData> m_dataArray;
    MivShortcutTable* m_tableView = nullptr;
    QPushButton* m_restoreButton = nullptr;
};
