/*
 * Shows the current colour scheme in wells, a check box and a rules table, and writes the user's
 * changes back through MivContext. Reading runs through reload and updateColors; writing sets a
 * value with setCurrentColorsValue and then calls the context's updateColors. Adding, removing,
 * recolouring, editing and dragging rules all end in updateColorsDefTable, which stores the whole
 * list. The constructor builds the widgets before the first reload, which fills them; a change of
 * appearance reloads them from the scheme then in force.
 */
#include "app/preferences/MivPrefColorsViewController.h"

#include "app/controls/MivColorWell.h"
#include "app/controls/MivRowSelection.h"
#include "app/preferences/MivColorRulesModel.h"
#include "app/preferences/MivPreferencePaneImage.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The scheme's key for the rules: rulesOf reads the list under it and updateColorsDefTable writes
// it.
const QString kColorArray = QStringLiteral("colorArray");

// A rule's row: unselected, the text in the rule's colour; selected, the
// rule's colour behind text that stands out on it (black in the dark
// appearance, white in the light one). The cell being edited is the editor.
class ColorRuleCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A copy, as the option is const and both its state and its palette are changed below.
        QStyleOptionViewItem cell(option);
        const QColor rule = index.data(MivColorRulesModel::RuleColorRole).value<QColor>();
        if (cell.state & QStyle::State_Selected) {
            // Without this the base class would paint the usual selection highlight over the
            // rule's colour.
            cell.state &= ~QStyle::State_Selected;
            if (rule.isValid())
                painter->fillRect(cell.rect, rule);
            const QColor text = MivContext::isDarkMode() ? QColor(Qt::black) : QColor(Qt::white);
            // Both text roles are set, so the colour holds whichever one the style draws with. The
            // model answers nothing for Qt::ForegroundRole, so the base class doesn't replace it.
            cell.palette.setColor(QPalette::Text, text);
            cell.palette.setColor(QPalette::HighlightedText, text);
        } else if (rule.isValid()) {
            cell.palette.setColor(QPalette::Text, rule);
        }
        QStyledItemDelegate::paint(painter, cell, index);
    }
};

// A scheme key and the label of its well. The title is only marked for translation here; build
// translates it when the pane is made, under the same context name.
struct WellKey
{
    const char* name;
    const char* title;
};

// The panel colours, by the scheme key each well edits.
const WellKey kWells[] = {
    {"fontColor", QT_TRANSLATE_NOOP("MivPrefColorsViewController", "Files:")},
    {"fontColorFolder", QT_TRANSLATE_NOOP("MivPrefColorsViewController", "Folders:")},
    {"bgColor", QT_TRANSLATE_NOOP("MivPrefColorsViewController", "Background:")},
    {"bg2Color", QT_TRANSLATE_NOOP("MivPrefColorsViewController", "Alternate background:")},
    {"markColor", QT_TRANSLATE_NOOP("MivPrefColorsViewController", "Marked items:")},
    {"hiddenColor", QT_TRANSLATE_NOOP("MivPrefColorsViewController", "Hidden items:")},
};

QList<MivColorDef> rulesOf(const QVariantMap& scheme)
{
    QList<MivColorDef> rules;
    for (const QVariant& value : scheme.value(kColorArray).toList()) {
        // Values of another type are skipped; a scheme without the key gives an empty list.
        if (value.metaType() == QMetaType::fromType<MivColorDef>())
            rules.append(value.value<MivColorDef>());
    }
    return rules;
}

} // namespace

MivPrefColorsViewController::MivPrefColorsViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(viewIdentifier());
    build();
    // The settings observe the same notice from start-up on, so they have
    // switched schemes by the time the pane reloads.
    QPointer<MivPrefColorsViewController> self(this);
    m_themeChangeObserver = plat::NotificationBus::defaultBus().observe(
        QStringLiteral("EffectiveAppearanceChangedNotification"), nullptr, [self](const plat::Notification&) {
            // The notice may arrive on any thread, while widgets belong to the GUI thread. There
            // the pane reloads at once; from elsewhere the call is queued.
            if (QThread::currentThread() == qApp->thread()) {
                if (self)
                    self->themeChange();
                return;
            }
            // Queued on the application object rather than on the pane, which may be gone by then.
            // The guarded pointer is tested again on the GUI thread just before use.
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self)
                        self->themeChange();
                },
                Qt::QueuedConnection);
        });
    reload();
}

MivPrefColorsViewController::~MivPrefColorsViewController() = default;

QIcon MivPrefColorsViewController::toolbarItemImage() const
{
    return mivPreferencePaneImage(QStringLiteral("paintpalette"));
}

void MivPrefColorsViewController::viewDidAppear()
{
    MIV_LOG_DEBUG(QStringLiteral("View did appear: %1").arg(viewIdentifier()));
}

void MivPrefColorsViewController::build()
{
    auto* layout = new QVBoxLayout(this);

    auto* panel = new QGroupBox(tr("Panels"), this);
    auto* wells = new QGridLayout(panel);
    int index = 0;
    for (const WellKey& key : kWells) {
        auto* well = new MivColorWell(this);
        const QString name = QLatin1String(key.name);
        // The background wells keep the names of their outlets.
        well->setObjectName(name == QLatin1String("bgColor") ? QStringLiteral("bg1Color") : name);
        auto* label = new QLabel(QCoreApplication::translate("MivPrefColorsViewController", key.title), this);
        wells->addWidget(label, index / 3, (index % 3) * 2, Qt::AlignRight);
        wells->addWidget(well, index / 3, (index % 3) * 2 + 1, Qt::AlignLeft);
        m_wells.append({well, name});
        // The well and its key are captured by value, as the loop's variables are gone when the
        // signal comes.
        connect(well, &MivColorWell::colorChosen, this, [this, well, name] { storeWellColor(well, name); });
        ++index;
    }
    m_negativeSelectionButton = new QCheckBox(tr("Marked items show their colour only while highlighted"), this);
    m_negativeSelectionButton->setObjectName(QStringLiteral("negativeSelectionButton"));
    wells->addWidget(m_negativeSelectionButton, 2, 0, 1, 6);
    auto* reset = new QPushButton(tr("Reset to Defaults"), this);
    reset->setObjectName(QStringLiteral("resetButton"));
    wells->addWidget(reset, 3, 0, 1, 6, Qt::AlignRight);
    layout->addWidget(panel);

    auto* rulesBox = new QGroupBox(tr("Colouring rules (the first that matches decides)"), this);
    auto* rules = new QVBoxLayout(rulesBox);
    m_rules = new MivColorRulesModel(this);
    m_colorTable = new QTableView(this);
    m_colorTable->setObjectName(QStringLiteral("colorTable"));
    m_rules->setUpTable(m_colorTable);
    m_colorTable->setItemDelegate(new ColorRuleCellDelegate(m_colorTable));
    // A double click is left out of the edit triggers because it opens the colour panel.
    m_colorTable->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_colorTable->horizontalHeader()->setSectionResizeMode(MivColorRulesModel::DefinitionColumn, QHeaderView::Stretch);
    m_colorTable->horizontalHeader()->setSectionResizeMode(MivColorRulesModel::AttributesColumn,
                                                           QHeaderView::ResizeToContents);
    m_colorTable->horizontalHeader()->setSectionResizeMode(MivColorRulesModel::ColorColumn,
                                                           QHeaderView::ResizeToContents);
    m_colorTable->setMinimumSize(520, 260);
    rules->addWidget(m_colorTable);

    auto* adding = new QHBoxLayout;
    m_selectedDefinition = new QLineEdit(this);
    m_selectedDefinition->setObjectName(QStringLiteral("selectedDefinition"));
    m_selectedDefinition->setPlaceholderText(tr("Names, such as *.log,*.txt"));
    m_selectedAttrs = new QLineEdit(this);
    m_selectedAttrs->setObjectName(QStringLiteral("selectedAttrs"));
    m_selectedAttrs->setPlaceholderText(tr("Permissions, such as -??x*"));
    m_selectedAttrs->setMaximumWidth(180);
    m_selectedColor = new MivColorWell(this);
    m_selectedColor->setObjectName(QStringLiteral("selectedColor"));
    // A starting colour, so that a rule added without touching the well has one.
    m_selectedColor->setColor(QColor(0, 122, 255));
    m_addDefButton = new QPushButton(tr("Add"), this);
    m_addDefButton->setObjectName(QStringLiteral("addDefButton"));
    m_removeDefButton = new QPushButton(tr("Remove"), this);
    m_removeDefButton->setObjectName(QStringLiteral("removeDefButton"));
    adding->addWidget(m_selectedDefinition, 1);
    adding->addWidget(m_selectedAttrs);
    adding->addWidget(m_selectedColor);
    adding->addWidget(m_addDefButton);
    adding->addWidget(m_removeDefButton);
    rules->addLayout(adding);
    layout->addWidget(rulesBox, 1);

    // clicked is sent for the user's clicks but not for setChecked, so updateColors can set the
    // box without writing the value back.
    connect(m_negativeSelectionButton, &QCheckBox::clicked, this, [](bool on) {
        if (const auto context = MivContext::context()) {
            context->setCurrentColorsValue(QStringLiteral("negativeSelection"), on);
            context->updateColors();
        }
    });
    connect(reset, &QPushButton::clicked, this, [this] { resetToDefaults(); });
    connect(m_addDefButton, &QPushButton::clicked, this, [this] { addDefinition(); });
    connect(m_removeDefButton, &QPushButton::clicked, this, [this] { removeDefinition(); });
    connect(m_colorTable, &QAbstractItemView::doubleClicked, this, [this] { doubleClick(selectedRows()); });
    // Connected after the table has been set up: a view gets a new selection model along with its
    // model, and a connection to an earlier one would hear nothing.
    connect(m_colorTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_removeDefButton->setEnabled(!selectedRows().isEmpty()); });
    connect(m_rules, &MivColorRulesModel::ruleEdited, this, &MivPrefColorsViewController::ruleEdited);
    connect(m_rules, &MivColorRulesModel::ruleMoved, this, &MivPrefColorsViewController::updateColorsDefTable);
}

QList<MivColorDef> MivPrefColorsViewController::colorDefs() const { return m_rules->rules(); }

QList<int> MivPrefColorsViewController::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_colorTable->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection comes in no fixed order. Sorted, last() is the lowest selected row in the
    // table, the one doubleClick and colorUpdate work on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MivPrefColorsViewController::reload()
{
    updateColors();
    const auto context = MivContext::context();
    m_rules->setRules(context ? rulesOf(context->currentColors()) : QList<MivColorDef>());
    // Resetting the model clears the selection without a selectionChanged signal, so the button is
    // disabled by hand. Selecting the first rule below enables it again through that signal; with
    // no rules it stays disabled.
    m_removeDefButton->setEnabled(false);
    if (m_rules->rowCount() > 0)
        MivRowSelection::selectOnly(m_colorTable, 0);
}

void MivPrefColorsViewController::updateColors()
{
    for (const auto& [well, key] : m_wells)
        updateColorWell(well, key);
    const auto context = MivContext::context();
    // Unticked when there is no context or the scheme lacks the value.
    m_negativeSelectionButton->setChecked(
        context && context->currentColors().value(QStringLiteral("negativeSelection")).toBool());
}

void MivPrefColorsViewController::updateColorWell(MivColorWell* well, const QString& key)
{
    const auto context = MivContext::context();
    if (!context)
        return;
    const QVariant value = context->currentColors().value(key);
    // A missing value, one of another type or a null colour leaves the well as it is.
    if (value.metaType() != QMetaType::fromType<plat::Color>() || value.value<plat::Color>().isNull())
        return;
    well->setColor(value.value<plat::Color>().resolved(QGuiApplication::palette()));
}

void MivPrefColorsViewController::storeWellColor(MivColorWell* well, const QString& key)
{
    const auto context = MivContext::context();
    // An invalid colour is not stored, so the scheme keeps the value it had.
    if (!context || !well->color().isValid())
        return;
    context->setCurrentColorsValue(key, QVariant::fromValue(plat::Color::fromRgba(well->color())));
    context->updateColors();
}

void MivPrefColorsViewController::updateColorsDefTable()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    QVariantList list;
    // The list is written whole and in table order, because the order carries meaning: the first
    // rule that matches decides. One changed rule therefore rewrites them all.
    for (const MivColorDef& rule : m_rules->rules())
        list.append(QVariant::fromValue(rule));
    context->setCurrentColorsValue(kColorArray, list);
    context->updateColors();
    m_colorTable->viewport()->update();
}

void MivPrefColorsViewController::addDefinition()
{
    MivColorDef rule;
    rule.definition = m_selectedDefinition->text();
    // With no valid colour in the well, the rule keeps the colour it was constructed with.
    if (m_selectedColor->color().isValid())
        rule.color = plat::Color::fromRgba(m_selectedColor->color());
    rule.attributes = m_selectedAttrs->text();
    // The new rule goes to the end, so the rules above it are matched first. The model doesn't
    // report an append to its owner, hence the explicit store that follows.
    m_rules->appendRule(rule);
    updateColorsDefTable();
}

void MivPrefColorsViewController::removeDefinition()
{
    m_rules->removeRules(selectedRows());
    updateColorsDefTable();
    // Worked out afresh after the removal, since the view may have selected a neighbouring row or
    // have none left.
    m_removeDefButton->setEnabled(!selectedRows().isEmpty());
}

void MivPrefColorsViewController::resetToDefaults()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    context->resetColorsToDefault();
    // Must follow the reset: this reads the wells and the check box back from the scheme, which by
    // now holds the defaults.
    updateColors();
    context->updateColors();
}

void MivPrefColorsViewController::doubleClick(const QList<int>& rows)
{
    // The rows are sorted, so checking the last one against the row count covers the others.
    if (rows.isEmpty() || rows.last() >= m_rules->rowCount())
        return;
    const QColor color = m_rules->index(rows.last(), 0).data(MivColorRulesModel::RuleColorRole).value<QColor>();
    // Made at the first double click and then reused, so the signal is connected once.
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(this);
        m_colorPanel->setObjectName(QStringLiteral("colorPanel"));
        m_colorPanel->setOption(QColorDialog::DontUseNativeDialog);
        // No OK or Cancel: the window stays open beside the pane and a colour takes effect as soon
        // as it is picked.
        m_colorPanel->setOption(QColorDialog::NoButtons);
        m_colorPanel->setModal(false);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this] { colorUpdate(); });
    }
    // Setting the start colour would otherwise send currentColorChanged, and colorUpdate would
    // store it. A rule without a colour opens the panel on black and would turn black before the
    // user picked anything. The block lasts until the end of this method.
    const QSignalBlocker quiet(m_colorPanel);
    m_colorPanel->setCurrentColor(color.isValid() ? color : QColor(Qt::black));
    m_colorPanel->show();
    m_colorPanel->raise();
    m_colorPanel->activateWindow();
}

void MivPrefColorsViewController::colorUpdate()
{
    // The selection is read at each change, so the panel colours the row selected now, which may
    // not be the one double-clicked. With rows 2 and 5 selected, row 5 gets the colour.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !m_colorPanel)
        return;
    // setRuleColor repaints the row but raises no ruleEdited, so the list has to be stored here.
    m_rules->setRuleColor(rows.last(), plat::Color::fromRgba(m_colorPanel->currentColor()));
    updateColorsDefTable();
}

void MivPrefColorsViewController::ruleEdited(int row)
{
    // The row serves only as a check; what is stored is the whole list.
    if (row < 0 || row >= m_rules->rowCount())
        return;
    updateColorsDefTable();
}

void MivPrefColorsViewController::themeChange()
{
    MIV_LOG_INFO(QStringLiteral("Appearance changed: the Colors pane shows the %1 scheme")
                     .arg(MivContext::isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light")));
    // A full reload, since the wells, the check box and the rules all come from the scheme. The
    // first rule ends up selected, whichever was before.
    reload();
}
