/*
 * Lists the main menu's commands and the settings' other shortcuts in a table and passes a
 * recorded combination on to its menu item or registry entry. reloadData() builds m_dataArray,
 * fillTable() gives the table a row for each entry, and makeCell() puts a recorder on rows that
 * are not headings. The row number ties these together: recorders report back with it and it
 * indexes m_dataArray, so the array and the table have to be rebuilt together, array first.
 */
#include "app/preferences/MivPrefShortcutsViewController.h"

#include "app/controls/MivRowSelection.h"
#include "app/menu/MivMainMenu.h"
#include "app/preferences/MivPreferencePaneImage.h"
#include "app/preferences/MivShortcutRecorder.h"
#include "app/preferences/MivShortcutTable.h"
#include "app/preferences/MivShortcutTableCellView.h"
#include "app/preferences/MivShortcutView.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QVBoxLayout>

namespace {

// The Tools and Plug-ins menus: their items change while the program runs.
bool isLeftOut(const QAction* item)
{
    const int tag = item->data().toInt();
    return tag == MivMainMenu::ToolsMenu || tag == MivMainMenu::PluginsMenu;
}

// Codes up to 0xFFFF give a value: 65535 is kept, 65536 gives none.
std::optional<MivToolShortcut> valueOf(const MivShortcutEntry& entry)
{
    // A cleared shortcut, or a stored code that no key has.
    if (entry.keyCode > 0xFFFF)
        return std::nullopt;
    return MivToolShortcut{qint64(entry.keyCode), entry.keyModifiers};
}

} // namespace

MivPrefShortcutsViewController::MivPrefShortcutsViewController(MivMainMenu* mainMenu, QWidget* parent)
    : QWidget(parent)
    , m_mainMenu(mainMenu)
    , m_tableView(new MivShortcutTable(this))
    , m_restoreButton(new QPushButton(tr("Restore Defaults"), this))
{
    setObjectName(viewIdentifier());
    m_tableView->setObjectName(QStringLiteral("shortcutTable"));
    m_tableView->setHorizontalHeaderLabels({tr("Command"), tr("Shortcut")});
    m_tableView->horizontalHeaderItem(MivShortcutTable::kTitleColumn)
        ->setData(Qt::UserRole, QStringLiteral("kol_title"));
    m_tableView->horizontalHeaderItem(MivShortcutTable::kShortcutColumn)
        ->setData(Qt::UserRole, QStringLiteral("kol_shortcut"));
    m_tableView->setMinimumSize(560, 380);
    m_restoreButton->setObjectName(QStringLiteral("restoreDefaultsButton"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tableView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_restoreButton);
    layout->addLayout(buttons);

    m_tableView->setCellMaker([this](int row) { return makeCell(row); });
    connect(m_restoreButton, &QPushButton::clicked, this, &MivPrefShortcutsViewController::doRestoreDefaults);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MivPrefShortcutsViewController::selectionChanged);
    reloadData();
    fillTable();
}

MivPrefShortcutsViewController::~MivPrefShortcutsViewController() = default;

QIcon MivPrefShortcutsViewController::toolbarItemImage() const
{
    return mivPreferencePaneImage(QStringLiteral("command.circle"));
}

void MivPrefShortcutsViewController::viewDidAppear()
{
    MIV_LOG_DEBUG(QStringLiteral("View did appear: %1").arg(viewIdentifier()));
    m_tableView->setFocus();
}

// Menu rows follow the order of the menu bar. The registry's rows come last in key order, since a
// QMap is walked sorted by key, so unchanged menus give the same row numbers at a rebuild;
// doRestoreDefaults() counts on that.
void MivPrefShortcutsViewController::reloadData()
{
    m_dataArray.clear();
    const QList<QAction*> topLevel = m_mainMenu ? m_mainMenu->topLevelItems() : QList<QAction*>();
    for (QAction* top : topLevel) {
        if (!top->menu() || isLeftOut(top))
            continue;
        m_dataArray.append(MivShortcutsData{true, top, top->text(), std::nullopt, QString()});
        for (QAction* item : top->menu()->actions())
            dataForItem(item, QString());
    }
    m_dataArray.append(MivShortcutsData{true, nullptr, tr("Other Shortcuts"), std::nullopt, QString()});
    const auto context = MivContext::context();
    const QMap<QString, MivShortcutEntry> registry = context ? context->shortcuts() : QMap<QString, MivShortcutEntry>();
    for (auto it = registry.cbegin(); it != registry.cend(); ++it)
        m_dataArray.append(MivShortcutsData{false, nullptr, it->label, valueOf(*it), it.key()});
}

// Adds a row for a command, or goes down into a submenu with its title as prefix. A submenu "Sort"
// holding "Name" gives the one row "Sort → Name"; the top-level title is left off because
// reloadData() passes an empty prefix. A hidden item is skipped with all that is under it, and has
// no row until a rebuild finds it visible.
void MivPrefShortcutsViewController::dataForItem(QAction* item, const QString& prefix)
{
    if (item->isSeparator() || !item->isVisible() || isLeftOut(item))
        return;
    const QString label = prefix + item->text();
    if (QMenu* menu = item->menu()) {
        const QString nested = label + QStringLiteral(" \u2192 ");
        for (QAction* child : menu->actions())
            dataForItem(child, nested);
        return;
    }
    // The value stays empty even when the item has a key: makeCell() reads that from the action
    // itself.
    m_dataArray.append(MivShortcutsData{false, item, label, std::nullopt, QString()});
}

void MivPrefShortcutsViewController::fillTable()
{
    m_tableView->clearSpans();
    // Going down to 0 first drops the old rows whole, so no item of theirs is left under a new row
    // of the same number.
    m_tableView->setRowCount(0);
    m_tableView->setRowCount(int(m_dataArray.size()));
    for (int row = 0; row < m_dataArray.size(); ++row)
        fillRow(row);
    m_tableView->makeVisibleCells();
}

void MivPrefShortcutsViewController::fillRow(int row)
{
    const MivShortcutsData& data = m_dataArray.at(row);
    auto* title = new QTableWidgetItem(data.label);
    if (data.groupItem) {
        // "GroupCell": a heading across the row that cannot be selected.
        title->setFlags(Qt::ItemIsEnabled);
        QFont bold = m_tableView->font();
        bold.setBold(true);
        title->setFont(bold);
        m_tableView->setItem(row, MivShortcutTable::kTitleColumn, title);
        // An empty cell would be selectable.
        auto* rest = new QTableWidgetItem;
        rest->setFlags(Qt::ItemIsEnabled);
        m_tableView->setItem(row, MivShortcutTable::kShortcutColumn, rest);
        m_tableView->setSpan(row, 0, 1, 2);
        return;
    }
    title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_tableView->setItem(row, MivShortcutTable::kTitleColumn, title);
    auto* shortcut = new QTableWidgetItem;
    shortcut->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_tableView->setItem(row, MivShortcutTable::kShortcutColumn, shortcut);
}

// Makes the recorder for a row, or returns null for a heading or a row out of range. The handlers
// keep the row by number and look the data up when called, so they stay right only as long as
// m_dataArray keeps its order.
MivShortcutTableCellView* MivPrefShortcutsViewController::makeCell(int row)
{
    if (row < 0 || row >= m_dataArray.size() || m_dataArray.at(row).groupItem)
        return nullptr;
    const MivShortcutsData& data = m_dataArray.at(row);
    auto* cell = new MivShortcutTableCellView;
    MivShortcutView* recorder = cell->shortcutView();
    // A cell made after the selection moved has missed selectionChanged(), so it takes its state
    // from the selection now.
    recorder->setEditable(row == m_tableView->selectedRow());
    if (m_mainMenu)
        recorder->setMenuBar(m_mainMenu->menuBar());
    // The value first, without the handler: showing is not changing.
    recorder->setChangeHandler({});
    recorder->setShortcutValue(data.shortcutValue);
    // A menu item's present key is shown as text, since its row has no value until one is
    // recorded; a registry row has no item and passes an empty text.
    const QKeySequence key = data.item ? data.item->shortcut() : QKeySequence();
    recorder->setShortcutKeyEquivalent(key.isEmpty() ? QString() : key.toString(QKeySequence::NativeText));
    recorder->setChangeHandler(
        [this, row](const std::optional<MivToolShortcut>& value) { shortcutChanged(row, value); });
    recorder->setHolderLookup([this, row](const MivToolShortcut& value) { return otherShortcutHolding(value, row); });
    return cell;
}

std::optional<MivShortcutRecorder::Holder> MivPrefShortcutsViewController::otherShortcutHolding(
    const MivToolShortcut& value, int recordingRow)
{
    // The menus refuse their own keys; the other shortcuts (a panel's keys)
    // would silently lose theirs to a menu item, which acts first. Two of
    // them may share one (their defaults do): all are named, all let go.
    QStringList labels;
    QList<int> rows;
    for (int row = 0; row < m_dataArray.size(); ++row) {
        const MivShortcutsData& data = m_dataArray.at(row);
        // Only registry rows have a key, so menu rows are passed over here, and a row without a
        // value matches nothing.
        if (row == recordingRow || data.groupItem || data.key.isEmpty() || data.shortcutValue != value)
            continue;
        labels << data.label;
        rows << row;
    }
    if (rows.isEmpty())
        return std::nullopt;
    // Labels A and B are joined as A’, ‘B, which leaves the outermost quotes to the text around
    // them. The release function keeps row numbers, so it has to run before the rows are rebuilt.
    return MivShortcutRecorder::Holder{labels.join(QStringLiteral("\u2019, \u2018")), [this, rows] {
                                           for (const int row : rows)
                                               clearShortcut(row);
                                       }};
}

void MivPrefShortcutsViewController::clearShortcut(int row)
{
    // Through the row's recorder when it has one, so that it shows no key.
    if (MivShortcutView* recorder = m_tableView->existingShortcutViewAt(row))
        recorder->setShortcutValue(std::nullopt);
    else
        shortcutChanged(row, std::nullopt);
}

// An empty value takes the key away. The array is updated as well as the menu or registry, because
// otherShortcutHolding() and cells made later read the value from it.
void MivPrefShortcutsViewController::shortcutChanged(int row, const std::optional<MivToolShortcut>& value)
{
    if (row < 0 || row >= m_dataArray.size())
        return;
    MivShortcutsData& data = m_dataArray[row];
    if (MivShortcutView* recorder = m_tableView->existingShortcutViewAt(row))
        recorder->setShortcutKeyEquivalent(QString());
    data.shortcutValue = value;
    if (data.item) {
        if (m_mainMenu)
            m_mainMenu->shortcuts().updateShortcut(value, data.item);
    } else if (!data.key.isEmpty()) {
        if (const auto context = MivContext::context())
            context->updateShortcut(value, data.key);
    }
}

void MivPrefShortcutsViewController::selectionChanged()
{
    // Exactly the selected row's recorder is editable.
    const int selected = m_tableView->selectedRow();
    // With no row selected, the recorders all become read-only. Rows without a recorder are
    // skipped, as makeCell() sets the state of a new one; the selected row is asked for again
    // below in case it had none.
    for (int row = 0; row < m_tableView->rowCount(); ++row) {
        if (MivShortcutView* recorder = m_tableView->existingShortcutViewAt(row))
            recorder->setEditable(row == selected);
    }
    if (MivShortcutView* recorder = m_tableView->shortcutViewAt(selected))
        recorder->setEditable(true);
}

void MivPrefShortcutsViewController::doRestoreDefaults()
{
    // Only one reset runs: the menu's while the menu exists, otherwise the settings' own.
    if (m_mainMenu)
        m_mainMenu->shortcuts().resetShortcuts();
    else if (const auto context = MivContext::context())
        context->resetShortcuts();
    // Read before the rebuild, which loses the selection. Row 7 is selected again as row 7, or
    // nothing is if the table no longer has that row.
    const int selected = m_tableView->selectedRow();
    m_tableView->clearSelection();
    reloadData();
    fillTable();
    if (selected >= 0 && selected < m_tableView->rowCount())
        MivRowSelection::selectOnly(m_tableView, selected);
    update();
}
