#include "app/preferences/MivPrefDisplayViewController.h"

#include "app/controls/MivNumericTextField.h"
#include "app/preferences/MivPreferencePaneImage.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivTabStyleRegistry.h"
#include "platform/DateFormat.h"
#include "platform/Log.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A checkbox of the pane and the setting it shows.
struct CheckBoxSetting
{
    const char* name;
    const char* title;
    bool (MivContext::*getter)() const;
    void (MivContext::*setter)(const bool&);
    // The box asks the opposite of what the setting stores.
    bool inverted = false;
};

// Column by column, group by group, as the pane shows them.
const CheckBoxSetting kTabsBoxes[] = {
    {"tabVariableSize", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Tab widths fit their titles"),
     &MivContext::tabVariableSize, &MivContext::setTabVariableSize},
    {"openTabAnim", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Animate the tab bars"),
     &MivContext::openTabAnimation, &MivContext::setOpenTabAnimation},
};

const CheckBoxSetting kWindowBoxes[] = {
    // The setting keeps the window's meaning (on: side by side, a vertical
    // divider); the box asks about stacking.
    {"dualPaneVertical", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Panels one above the other"),
     &MivContext::dualVertical, &MivContext::setDualVertical, true},
    {"hideTitlebar", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Hide the title bar (at the next start)"),
     &MivContext::hideTitlebar, &MivContext::setHideTitlebar},
    {"panelsAnimation", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Animate changes of the panel layout"),
     &MivContext::panelAnimation, &MivContext::setPanelAnimation},
    {"synchronizeSettings", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Apply column changes to every panel"),
     &MivContext::synchPanelTablesSettings, &MivContext::setSynchPanelTablesSettings},
    {"dockIconActive", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Show operations' progress on the icon"),
     &MivContext::opersOnDock, &MivContext::setOpersOnDock},
    {"calculateAllSizes", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Calculate folder sizes when listing"),
     &MivContext::calculateAllSizes, &MivContext::setCalculateAllSizes},
    {"commonFavs", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "One favourites list for both sides"),
     &MivContext::commonFavs, &MivContext::setCommonFavs},
    {"commonHistory", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "One history for both sides"),
     &MivContext::commonHistory, &MivContext::setCommonHistory},
    {"addDocsToRecent", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Add opened files to recent documents"),
     &MivContext::addOpenedDocumentsToRecent, &MivContext::setAddOpenedDocumentsToRecent},
};

const CheckBoxSetting kTableBoxes[] = {
    {"alternateButton", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Alternating row backgrounds"),
     &MivContext::alternate, &MivContext::setAlternate},
    {"horizontalGrid", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Horizontal grid lines"),
     &MivContext::showHorizontalGrid, &MivContext::setShowHorizontalGrid},
    {"verticalGrid", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Vertical grid lines"),
     &MivContext::showVerticalGrid, &MivContext::setShowVerticalGrid},
    {"boldFolders", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Folder names in bold"), &MivContext::boldFolders,
     &MivContext::setBoldFolders},
    {"caseSensitiveButton", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Case-sensitive sorting by name"),
     &MivContext::caseSensitiveNameSorting, &MivContext::setCaseSensitiveNameSorting},
    {"squareBrackets", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Folder names in square brackets"),
     &MivContext::showSquareBrackets, &MivContext::setShowSquareBrackets},
    {"showHighlight", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Keep the selection of an inactive panel"),
     &MivContext::showHighlightOnInactive, &MivContext::setShowHighlightOnInactive},
    {"footerDirs", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Count folders in the footer"),
     &MivContext::dirCountInFooter, &MivContext::setDirCountInFooter},
    {"showParentDir", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Show the \"..\" row"),
     &MivContext::showParentDir, &MivContext::setShowParentDir},
    {"sortFoldersByName", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Always sort folders by name"),
     &MivContext::foldersAlwaysByName, &MivContext::setFoldersAlwaysByName},
    {"showLabelAsCircle", QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Colour labels as circles"),
     &MivContext::showLabelAsCircle, &MivContext::setShowLabelAsCircle},
};

struct Choice
{
    int tag;
    const char* title;
};

const Choice kSidebarIconSizes[] = {{0, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Small")},
                                    {1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Medium")},
                                    {2, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Large")}};
const Choice kTabPlacements[] = {{1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "First")},
                                 {2, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "After the last tab")},
                                 {3, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "After the selected tab")}};
const Choice kDividers[] = {{1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Thick")},
                            {2, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Thin")},
                            {3, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Pane splitter")}};
const Choice kKilobytes[] = {{1000, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "1000 bytes")},
                             {1024, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "1024 bytes")}};
const Choice kPermissionFormats[] = {{0, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "755")},
                                     {1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "-rwxr-xr-x (755)")},
                                     {2, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "-rwxr-xr-x")}};
const Choice kSizeFormats[] = {{1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Bytes")},
                               {2, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Kilobytes")},
                               {3, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Whole K, M or G")},
                               {4, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Automatic")},
                               {5, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "K below 1 MB, else M")}};
const Choice kHighlights[] = {{-1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "None")},
                              {0, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Regular")},
                              {1, QT_TRANSLATE_NOOP("MivPrefDisplayViewController", "Source list")}};

QString translated(const char* text) { return QCoreApplication::translate("MivPrefDisplayViewController", text); }

template <size_t N>
QComboBox* tagPopup(QWidget* parent, const char* name, const Choice (&choices)[N])
{
    auto* popup = new QComboBox(parent);
    popup->setObjectName(QLatin1String(name));
    for (const Choice& choice : choices)
        popup->addItem(translated(choice.title), choice.tag);
    return popup;
}

template <size_t N>
QButtonGroup* radioGroup(QWidget* parent, QLayout* layout, const char* name, const Choice (&choices)[N])
{
    auto* group = new QButtonGroup(parent);
    group->setObjectName(QLatin1String(name));
    for (const Choice& choice : choices) {
        auto* button = new QRadioButton(translated(choice.title), parent);
        button->setObjectName(QStringLiteral("%1.%2").arg(QLatin1String(name)).arg(choice.tag));
        group->addButton(button, choice.tag);
        layout->addWidget(button);
    }
    return group;
}

void selectTag(QComboBox* popup, const QVariant& tag)
{
    popup->setCurrentIndex(tag.isValid() ? popup->findData(tag.toLongLong()) : -1);
}

void checkTag(QButtonGroup* group, qint64 tag)
{
    if (QAbstractButton* button = group->button(int(tag)))
        button->setChecked(true);
}

void setGroupEnabled(QButtonGroup* group, bool enabled)
{
    for (QAbstractButton* button : group->buttons())
        button->setEnabled(enabled);
}

} // namespace

MivPrefDisplayViewController::MivPrefDisplayViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(viewIdentifier());
    build();
    didBuildControls();
}

MivPrefDisplayViewController::~MivPrefDisplayViewController() = default;

QIcon MivPrefDisplayViewController::toolbarItemImage() const
{
    return mivPreferencePaneImage(QStringLiteral("display"));
}

void MivPrefDisplayViewController::viewDidAppear()
{
    MIV_LOG_DEBUG(QStringLiteral("View did appear: %1").arg(viewIdentifier()));
}

QString MivPrefDisplayViewController::formattedDateExample(const QString& pattern)
{
    const QString formatted = plat::DateFormat(pattern).format(QDateTime::currentDateTime());
    MIV_LOG_DEBUG(QStringLiteral("Formatted date: %1").arg(formatted));
    return formatted;
}

QString MivPrefDisplayViewController::fileSizeExample(qint64 bytesInKilobyte)
{
    return QStringLiteral("1 KB = %1 B").arg(bytesInKilobyte);
}

void MivPrefDisplayViewController::build()
{
    auto* columns = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);

    const auto group = [this](QVBoxLayout* column, const QString& title) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        column->addWidget(box);
        return form;
    };
    const auto addBoxes = [this](QFormLayout* form, const auto& settings) {
        for (const CheckBoxSetting& setting : settings) {
            auto* box = new QCheckBox(translated(setting.title), this);
            box->setObjectName(QLatin1String(setting.name));
            form->addRow(box);
            const auto setter = setting.setter;
            const bool inverted = setting.inverted;
            connect(box, &QCheckBox::clicked, this, [setter, inverted](bool on) {
                if (const auto context = MivContext::context())
                    (context.get()->*setter)(on != inverted);
            });
        }
    };

    // Text of the file tables and the formats of their columns.
    QFormLayout* text = group(left, tr("Text"));
    m_fontPopupButton = new QComboBox(this);
    m_fontPopupButton->setObjectName(QStringLiteral("fontPopupButton"));
    m_sizePopupButton = new QComboBox(this);
    m_sizePopupButton->setObjectName(QStringLiteral("sizePopupButton"));
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(m_fontPopupButton);
    fontRow->addWidget(m_sizePopupButton);
    text->addRow(tr("Font:"), fontRow);
    m_dateFormat = new QLineEdit(this);
    m_dateFormat->setObjectName(QStringLiteral("dateFormat"));
    m_dateFormat->setMinimumWidth(m_dateFormat->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 16);
    m_dateFormatExample = new QLabel(this);
    m_dateFormatExample->setObjectName(QStringLiteral("dateFormatExample"));
    m_dateFormatExample->setTextFormat(Qt::PlainText);
    text->addRow(tr("Date format:"), m_dateFormat);
    text->addRow(QString(), m_dateFormatExample);
    auto* kilobyte = new QHBoxLayout;
    m_fileSizeCalculationFormat = radioGroup(this, kilobyte, "fileSizeCalculationFormat", kKilobytes);
    text->addRow(tr("1 KB is:"), kilobyte);
    m_fileSizeExample = new QLabel(this);
    m_fileSizeExample->setObjectName(QStringLiteral("fileSizeExample"));
    m_fileSizeExample->setTextFormat(Qt::PlainText);
    text->addRow(QString(), m_fileSizeExample);
    m_sizeDisplayFormat = tagPopup(this, "sizeDisplayFormat", kSizeFormats);
    text->addRow(tr("Sizes:"), m_sizeDisplayFormat);
    auto* permissions = new QVBoxLayout;
    m_permissionFormat = radioGroup(this, permissions, "permissionFormat", kPermissionFormats);
    text->addRow(tr("Permissions:"), permissions);

    QFormLayout* tabs = group(left, tr("Tabs"));
    m_tabStylePopup = new QComboBox(this);
    m_tabStylePopup->setObjectName(QStringLiteral("tabStylePopup"));
    tabs->addRow(tr("Style:"), m_tabStylePopup);
    addBoxes(tabs, kTabsBoxes);
    m_tabVariableSize = findChild<QCheckBox*>(QStringLiteral("tabVariableSize"));
    m_tabConstantSize = new MivNumericTextField(this);
    m_tabConstantSize->setObjectName(QStringLiteral("tabConstantSize"));
    tabs->addRow(tr("Tab width:"), m_tabConstantSize);
    auto* placement = new QVBoxLayout;
    m_openTabPlacement = radioGroup(this, placement, "openTabPlacement", kTabPlacements);
    tabs->addRow(tr("New tabs go:"), placement);
    left->addStretch(1);

    QFormLayout* window = group(middle, tr("Window"));
    m_sidebarIconsSizeButton = tagPopup(this, "sidebarIconsSizeButton", kSidebarIconSizes);
    window->addRow(tr("Sidebar icons:"), m_sidebarIconsSizeButton);
    m_dividerThicknessButton = tagPopup(this, "dividerThicknessButton", kDividers);
    window->addRow(tr("Divider:"), m_dividerThicknessButton);
    addBoxes(window, kWindowBoxes);
    m_addDocsToRecent = findChild<QCheckBox*>(QStringLiteral("addDocsToRecent"));
    m_maxHistoryEntriesField = new MivNumericTextField(this);
    m_maxHistoryEntriesField->setObjectName(QStringLiteral("maxHistoryEntriesField"));
    window->addRow(tr("History entries:"), m_maxHistoryEntriesField);
    middle->addStretch(1);

    QFormLayout* table = group(right, tr("File tables"));
    addBoxes(table, kTableBoxes);
    m_rowHeightMargin = new MivNumericTextField(this);
    m_rowHeightMargin->setObjectName(QStringLiteral("rowHeightMargin"));
    table->addRow(tr("Row margin:"), m_rowHeightMargin);
    m_selectionHighlightButton = tagPopup(this, "selectionHighlightButton", kHighlights);
    m_selectionHighlightLabel = new QLabel(tr("Selection:"), this);
    m_selectionHighlightLabel->setObjectName(QStringLiteral("selectionHighlightLabel"));
    table->addRow(m_selectionHighlightLabel, m_selectionHighlightButton);
    right->addStretch(1);

    // The user's changes; the controls are filled before anything is
    // connected to a signal that setting them would send.
    connect(m_fontPopupButton, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context(); context && index >= 0)
            context->setFontName(m_fontPopupButton->itemText(index));
    });
    connect(m_sizePopupButton, &QComboBox::activated, this, [this](int index) {
        const QString title = index >= 0 ? m_sizePopupButton->itemText(index) : QString();
        if (const auto context = MivContext::context(); context && !title.isEmpty())
            context->setFontSize(QVariant(title.toLongLong()));
    });
    connect(m_sidebarIconsSizeButton, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context(); context && index >= 0)
            context->setSidebarIconsSize(QVariant(m_sidebarIconsSizeButton->itemData(index).toLongLong()));
    });
    connect(m_tabStylePopup, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context(); context && index >= 0)
            context->setTabStyle(m_tabStylePopup->itemData(index).toString());
    });
    connect(m_tabVariableSize, &QCheckBox::clicked, this, [this](bool on) { m_tabConstantSize->setEnabled(!on); });
    connect(m_openTabPlacement, &QButtonGroup::idClicked, this, [](int tag) {
        if (const auto context = MivContext::context())
            context->setOpenTabPlacementOption(tag);
    });
    connect(m_dividerThicknessButton, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context(); context && index >= 0)
            context->setDividerThickness(m_dividerThicknessButton->itemData(index).toLongLong());
    });
    connect(m_fileSizeCalculationFormat, &QButtonGroup::idClicked, this, [this](int tag) {
        m_fileSizeExample->setText(fileSizeExample(tag));
        if (const auto context = MivContext::context())
            context->setFileSizeCalculationFormat(tag);
    });
    connect(m_permissionFormat, &QButtonGroup::idClicked, this, [](int tag) {
        if (const auto context = MivContext::context())
            context->setPermissionFormat(tag);
    });
    connect(m_sizeDisplayFormat, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context(); context && index >= 0)
            context->setSizeDisplayFormat(m_sizeDisplayFormat->itemData(index).toLongLong());
    });
    connect(m_selectionHighlightButton, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context(); context && index >= 0)
            context->setTableHighlight(m_selectionHighlightButton->itemData(index).toLongLong());
    });
    // Typing in the tab width and the date pattern takes effect at every
    // keystroke; the other two numbers when editing ends (after the field
    // put in its default or lowest value).
    connect(m_tabConstantSize, &QLineEdit::textEdited, this, [this] { updateTabConstSize(); });
    connect(m_dateFormat, &QLineEdit::textEdited, this, [this] { updateDateExample(); });
    connect(m_maxHistoryEntriesField, &QLineEdit::editingFinished, this, [this] { updateMaxHistEntries(); });
    connect(m_rowHeightMargin, &QLineEdit::editingFinished, this, [this] { updateRowHeightValue(); });
}

void MivPrefDisplayViewController::didBuildControls()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    for (MivNumericTextField* field : {m_tabConstantSize, m_maxHistoryEntriesField, m_rowHeightMargin})
        field->setMaximumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
    m_tabConstantSize->setMaxDigits(3);
    m_maxHistoryEntriesField->setMaxDigits(3);
    m_maxHistoryEntriesField->setMinValue(5);
    m_maxHistoryEntriesField->setDefaultString(QStringLiteral("10"));
    m_rowHeightMargin->setMaxDigits(3);
    m_rowHeightMargin->setMinValue(0);
    m_rowHeightMargin->setDefaultString(QStringLiteral("0"));

    for (int size = 5; size <= 54; ++size)
        m_sizePopupButton->addItem(QString::number(size));
    m_fontPopupButton->addItems(QFontDatabase::families());
    // A family or size no item has selects nothing; nothing is stored until
    // the user picks one.
    m_fontPopupButton->setCurrentIndex(m_fontPopupButton->findText(context->fontName(), Qt::MatchExactly));
    const QVariant fontSize = context->fontSize();
    m_sizePopupButton->setCurrentIndex(
        fontSize.isValid() ? m_sizePopupButton->findText(fontSize.toString(), Qt::MatchExactly) : -1);
    selectTag(m_sidebarIconsSizeButton, context->sidebarIconsSize());

    const auto fill = [this, &context](const auto& settings) {
        for (const CheckBoxSetting& setting : settings)
            findChild<QCheckBox*>(QLatin1String(setting.name))
                ->setChecked((context.get()->*setting.getter)() != setting.inverted);
    };
    fill(kTabsBoxes);
    fill(kWindowBoxes);
    fill(kTableBoxes);
    checkTag(m_openTabPlacement, context->openTabPlacementOption());
    checkTag(m_fileSizeCalculationFormat, context->fileSizeCalculationFormat());
    checkTag(m_permissionFormat, context->permissionFormat());
    selectTag(m_dividerThicknessButton, context->dividerThickness());
    selectTag(m_selectionHighlightButton, context->tableHighlight());
    selectTag(m_sizeDisplayFormat, context->sizeDisplayFormat());

    m_tabConstantSize->setText(QString::number(context->tabConstantSize()));
    m_maxHistoryEntriesField->setText(QString::number(context->maxHistoryEntries()));
    m_rowHeightMargin->setText(QString::number(context->tableRowHeightMargin()));

    // Not built here: they show their values, disabled.
    m_maxHistoryEntriesField->setEnabled(false);
    m_rowHeightMargin->setEnabled(false);
    setGroupEnabled(m_openTabPlacement, false);
    m_addDocsToRecent->setEnabled(false);
    m_tabConstantSize->setEnabled(!context->tabVariableSize());

    m_dateFormat->setText(context->dateFormat());
    m_dateFormatExample->setText(formattedDateExample(context->dateFormat()));
    m_fileSizeExample->setText(fileSizeExample(context->fileSizeCalculationFormat()));

    m_selectionHighlightLabel->setVisible(false);
    m_selectionHighlightButton->setVisible(false);

    // The program's own styles, also before any tab bar registered them.
    MivTabStyleRegistry::installRegistrar();
    // Shown by title, stored by name: the stored names keep their spelling.
    m_tabStylePopup->clear();
    QStringList styles = MivTabStyleRegistry::styleNames();
    std::sort(styles.begin(), styles.end(), [](const QString& a, const QString& b) {
        return MivTabStyleRegistry::displayTitle(a).compare(MivTabStyleRegistry::displayTitle(b), Qt::CaseInsensitive)
               < 0;
    });
    for (const QString& style : std::as_const(styles))
        m_tabStylePopup->addItem(MivTabStyleRegistry::displayTitle(style), style);
    m_tabStylePopup->setCurrentIndex(m_tabStylePopup->findData(context->tabStyle(), Qt::UserRole, Qt::MatchExactly));
}

void MivPrefDisplayViewController::updateTabConstSize()
{
    if (m_tabSizeChange)
        return;
    m_tabSizeChange = true;
    const qint32 value = m_tabConstantSize->text().toInt();
    if (const auto context = MivContext::context(); context && context->tabConstantSize() != value)
        context->setTabConstantSize(value);
    m_tabConstantSize->setText(QString::number(value));
    m_tabSizeChange = false;
}

void MivPrefDisplayViewController::updateMaxHistEntries()
{
    if (m_tabSizeChange)
        return;
    m_tabSizeChange = true;
    const qint32 value = m_maxHistoryEntriesField->text().toInt();
    if (const auto context = MivContext::context(); context && context->maxHistoryEntries() != value)
        context->setMaxHistoryEntries(value);
    m_maxHistoryEntriesField->setText(QString::number(value));
    m_tabSizeChange = false;
}

void MivPrefDisplayViewController::updateRowHeightValue()
{
    if (m_tabSizeChange)
        return;
    m_tabSizeChange = true;
    const qint64 value = m_rowHeightMargin->text().toLongLong();
    if (const auto context = MivContext::context(); context && context->tableRowHeightMargin() != value)
        context->setTableRowHeightMargin(value);
    m_rowHeightMargin->setText(QString::number(value));
    m_tabSizeChange = false;
}

void MivPrefDisplayViewController::updateDateExample()
{
    if (m_tabSizeChange)
        return;
    m_tabSizeChange = true;
    const QString pattern = m_dateFormat->text();
    m_dateFormatExample->setText(formattedDateExample(pattern));
    // Stored at every keystroke, the same text too: each one tells the panels.
    if (const auto context = MivContext::context())
        context->setDateFormat(pattern);
    m_tabSizeChange = false;
}
