/*
 * Edits the list of tools kept in the settings: name, path, icon, parameters, run mode and
 * shortcut. There is no save step: an edit goes through changeSelectedTool(), which copies the
 * list, changes the selected tool and stores the list again. updateDefSelection() goes the other
 * way and shows the selected tool, using the same setters as the user's edits, so showing a tool
 * also writes values back. m_filling mutes the tables' signals while the pane itself changes them.
 * A table row's number is the tool's index in the list, so the two have to be changed together.
 */
#include "app/preferences/MivPrefToolsViewController.h"

#include "FileData/MivProgramPath.h"

#include "app/controls/MivRowSelection.h"
#include "app/preferences/MivPreferencePaneImage.h"
#include "app/preferences/MivShortcutRecorder.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "app/tools/MivToolRunner.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/ObjectArchive.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The numbers are the button group's ids and are also stored in a tool as runAsOption, so
// renumbering would change the mode of tools already kept. They begin at 1, which leaves 0 to mean
// that no mode is chosen.
enum RunMode { kRunAsSimpleCmd = 1, kRunAsBashCmd = 2, kRunAsApplication = 3 };

QTableWidget* makeTable(const QString& name, const QString& title, QWidget* parent)
{
    auto* table = new QTableWidget(0, 1, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({title});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    return table;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLineEdit* makeField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

// Gives -1 when nothing is selected. Only cells that hold an item count, as selectedItems() lists
// nothing else.
int selectedRow(const QTableWidget* table)
{
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? -1 : items.last()->row();
}

} // namespace

const QString MivPrefToolsViewController::kShortcutDefaultsKey = QStringLiteral("GlobalShortcut");
const QString MivPrefToolsViewController::kNewToolName = QStringLiteral("tool_name");

MivPrefToolsViewController::MivPrefToolsViewController(QWidget* parent)
    : QWidget(parent)
{
    build();
    didBuildControls();
}

MivPrefToolsViewController::~MivPrefToolsViewController() = default;

QIcon MivPrefToolsViewController::toolbarItemImage() const { return mivPreferencePaneImage(QStringLiteral("wrench")); }

void MivPrefToolsViewController::viewDidAppear()
{
    MIV_LOG_DEBUG(QStringLiteral("View did appear: %1").arg(viewIdentifier()));
}

void MivPrefToolsViewController::build()
{
    m_definitionTable = makeTable(QStringLiteral("definitionTable"), tr("Tool"), this);
    m_paramsTable = makeTable(QStringLiteral("paramsTable"), tr("Parameters"), this);
    // The tool's name is edited in its field, its parameters in place.
    m_definitionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_paramsTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::SelectedClicked);

    m_nameField = makeField(QStringLiteral("nameField"), this);
    m_pathField = makeField(QStringLiteral("pathField"), this);
    m_iconPath = makeField(QStringLiteral("iconPath"), this);
    m_selectPathButton = makeButton(QStringLiteral("selectPathButton"), tr("Choose..."), this);
    m_selectIconButton = makeButton(QStringLiteral("selectIconButton"), tr("Choose..."), this);
    m_addDefinition = makeButton(QStringLiteral("addDefinition"), QStringLiteral("+"), this);
    m_removeDefinition = makeButton(QStringLiteral("removeDefinition"), QStringLiteral("-"), this);
    m_addParam = makeButton(QStringLiteral("addParam"), QStringLiteral("+"), this);
    m_removeParam = makeButton(QStringLiteral("removeParam"), QStringLiteral("-"), this);

    m_runAsSimpleCmd = new QRadioButton(tr("Simple command"), this);
    m_runAsSimpleCmd->setObjectName(QStringLiteral("runAsSimpleCmd"));
    m_runAsBashCmd = new QRadioButton(tr("Bash command"), this);
    m_runAsBashCmd->setObjectName(QStringLiteral("runAsBashCmd"));
    m_runAsApplication = new QRadioButton(tr("Application"), this);
    m_runAsApplication->setObjectName(QStringLiteral("runAsApplication"));
    m_runAs = new QButtonGroup(this);
    m_runAs->addButton(m_runAsSimpleCmd, kRunAsSimpleCmd);
    m_runAs->addButton(m_runAsBashCmd, kRunAsBashCmd);
    m_runAs->addButton(m_runAsApplication, kRunAsApplication);

    m_shortcutView = new MivShortcutRecorder(this);
    m_shortcutView->setObjectName(QStringLiteral("shortcutView"));

    auto* defButtons = new QHBoxLayout;
    defButtons->addWidget(m_addDefinition);
    defButtons->addWidget(m_removeDefinition);
    defButtons->addStretch();
    auto* defColumn = new QVBoxLayout;
    defColumn->addWidget(m_definitionTable);
    defColumn->addLayout(defButtons);

    auto* fields = new QGridLayout;
    int row = 0;
    fields->addWidget(new QLabel(tr("Name:"), this), row, 0);
    fields->addWidget(m_nameField, row++, 1, 1, 2);
    fields->addWidget(new QLabel(tr("Path:"), this), row, 0);
    fields->addWidget(m_pathField, row, 1);
    fields->addWidget(m_selectPathButton, row++, 2);
    fields->addWidget(new QLabel(tr("Icon:"), this), row, 0);
    fields->addWidget(m_iconPath, row, 1);
    fields->addWidget(m_selectIconButton, row++, 2);
    fields->addWidget(new QLabel(tr("Run as:"), this), row, 0);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_runAsSimpleCmd);
    modes->addWidget(m_runAsBashCmd);
    modes->addWidget(m_runAsApplication);
    modes->addStretch();
    fields->addLayout(modes, row++, 1, 1, 2);
    fields->addWidget(new QLabel(tr("Shortcut:"), this), row, 0);
    fields->addWidget(m_shortcutView, row++, 1, 1, 2);

    auto* paramButtons = new QHBoxLayout;
    paramButtons->addWidget(m_addParam);
    paramButtons->addWidget(m_removeParam);
    paramButtons->addStretch();
    // What the shell tool's text does with the panels' names.
    m_shellPlaces = new QLabel(this);
    m_shellPlaces->setObjectName(QStringLiteral("shellPlaces"));
    m_shellPlaces->setWordWrap(true);
    // Without this, text quoted from a tool that looks like markup could be rendered as such.
    m_shellPlaces->setTextFormat(Qt::PlainText);
    m_shellPlaces->setVisible(false);

    auto* toolColumn = new QVBoxLayout;
    toolColumn->addLayout(fields);
    toolColumn->addWidget(m_paramsTable);
    toolColumn->addLayout(paramButtons);
    toolColumn->addWidget(m_shellPlaces);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(defColumn, 1);
    layout->addLayout(toolColumn, 2);

    connect(m_addDefinition, &QPushButton::clicked, this, [this] { addDefinitionAction(); });
    connect(m_removeDefinition, &QPushButton::clicked, this, [this] { removeDefinitionAction(); });
    connect(m_addParam, &QPushButton::clicked, this, [this] { addParamAction(); });
    connect(m_removeParam, &QPushButton::clicked, this, [this] { removeParamAction(); });
    connect(m_selectPathButton, &QPushButton::clicked, this, [this] { selectPathAction(); });
    connect(m_selectIconButton, &QPushButton::clicked, this, [this] { selectIconPathAction(); });
    // idClicked comes from clicks only; selectOptionButton() ticks buttons with setChecked(),
    // which does not emit it.
    connect(m_runAs, &QButtonGroup::idClicked, this, [this](int mode) { runAsSelectedAction(mode); });
    // Only the user's typing: the pane's own setText must not write back.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) { setSelectedDefName(text); });
    connect(m_pathField, &QLineEdit::textEdited, this, [this](const QString& text) { setSelectedPath(text); });
    connect(m_iconPath, &QLineEdit::textEdited, this, [this](const QString& text) { setSelectedIconPath(text); });
    // itemChanged also reports cells set by code, so without m_filling a reload of the table would
    // be stored as the user's edits.
    connect(m_paramsTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling)
            paramEdited(item->row(), item->text());
    });
    connect(m_definitionTable, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            updateDefSelection();
    });
    connect(m_paramsTable, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            updateDefSelection();
    });
}

void MivPrefToolsViewController::didBuildControls()
{
    m_shortcutView->setChangeHandler(
        [this](const std::optional<MivToolShortcut>& shortcut) { shortcutChanged(shortcut); });
    // The recorder shows what it last kept; nothing is selected yet, so no
    // tool takes it.
    m_shortcutView->setShortcutValue(storedShortcut());
    reloadDefinitionTable();
    if (m_definitionTable->rowCount() > 0) {
        // The selection signal is muted because updateDefSelection() is called below in either
        // case, also when there is no tool to select.
        m_filling = true;
        MivRowSelection::selectOnly(m_definitionTable, 0);
        m_filling = false;
    }
    updateDefSelection();
}

// The row counts only while the list in the settings has it: with three tools, rows 0 to 2 pass
// and 3 gives -1, as does a missing context or no selection.
int MivPrefToolsViewController::selectedDefIndex() const
{
    const auto context = MivContext::context();
    const int row = selectedRow(m_definitionTable);
    return context && row >= 0 && row < context->tools().size() ? row : -1;
}

// checkedId() is -1 when no button is ticked; that becomes 0, the value selectOptionButton() takes
// for no choice.
int MivPrefToolsViewController::shownRunMode() const
{
    const int mode = m_runAs->checkedId();
    return mode < 0 ? 0 : mode;
}

// Carries an edit of an existing tool to the settings. The change runs on a copy of the list, and
// the whole list is then stored, so the other tools keep their values and order. Without a context
// or a selected tool it returns false and the change is not called; addParamAction() and
// setSelectedDefName() depend on that result. The note on shell text is refreshed from the changed
// copy, so it follows the parameters and the mode at once.
template <typename Change>
bool MivPrefToolsViewController::changeSelectedTool(Change change)
{
    const auto context = MivContext::context();
    const int index = selectedDefIndex();
    if (!context || index < 0)
        return false;
    QList<MivToolDef> tools = context->tools();
    change(tools[index]);
    context->setTools(tools);
    showShellPlaces(tools[index]);
    return true;
}

// Explains where a shell tool's text puts panel names into places that bash would run or evaluate.
// No tool, or one of another mode, leaves the list empty, which hides the label. One refused place
// and one evaluated place give three lines: one for each and the closing advice.
void MivPrefToolsViewController::showShellPlaces(const std::optional<MivToolDef>& tool)
{
    QStringList lines;
    if (tool && tool->runAsOption == MivToolRunner::kShellMode) {
        // The text alone decides: placeholders of two empty panels.
        const MivToolArguments arguments =
            MivToolRunner::expandedArguments(*tool, MivToolPanelSelection(), MivToolPanelSelection());
        for (const MivToolArguments::ShellPlace& place : arguments.places) {
            const QString where = MivToolRunner::placeText(place);
            const QString line = place.verdict == MivShellPlaceClassifier::Verdict::Refused
                                     ? tr("%1, where bash runs or sets what a name says: the tool will not start "
                                          "while it does.")
                                           .arg(where)
                                     : tr("%1, where bash evaluates it: names holding \"$\", a backquote or \"=\" "
                                          "will be refused there.")
                                           .arg(where);
            if (!lines.contains(line))
                lines << line;
        }
        if (!lines.isEmpty())
            lines << tr("Pass names as plain words (arguments, \"for … in\", v=\"…\") and every name runs.");
    }
    m_shellPlaces->setText(lines.join(u'\n'));
    m_shellPlaces->setVisible(!lines.isEmpty());
}

// Rebuilds the names only; callers set the selection afterwards. m_filling is a plain flag and not
// a count, so it is false on return, and callers have to raise it again around their own selection
// changes.
void MivPrefToolsViewController::reloadDefinitionTable()
{
    const auto context = MivContext::context();
    const QList<MivToolDef> tools = context ? context->tools() : QList<MivToolDef>();
    m_filling = true;
    m_definitionTable->setRowCount(int(tools.size()));
    for (int row = 0; row < tools.size(); ++row)
        m_definitionTable->setItem(row, 0, new QTableWidgetItem(tools[row].name));
    m_filling = false;
}

void MivPrefToolsViewController::reloadParamsTable(const QList<MivToolParamDef>& params)
{
    // Read before the rows change. The selection is kept by number: with row 2 selected, a list of
    // three keeps it and a list of two clears it.
    const int selected = selectedRow(m_paramsTable);
    m_filling = true;
    m_paramsTable->setRowCount(int(params.size()));
    for (int row = 0; row < params.size(); ++row)
        m_paramsTable->setItem(row, 0, new QTableWidgetItem(params[row].paramValue));
    if (selected >= 0 && selected < params.size())
        MivRowSelection::selectOnly(m_paramsTable, selected);
    else
        m_paramsTable->clearSelection();
    m_filling = false;
}

// The new tool is appended, so its row is the list's last index, size - 1. Since the selection is
// changed under m_filling, updateDefSelection() is called by hand to show it.
void MivPrefToolsViewController::addDefinitionAction()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    MivToolDef tool;
    tool.name = kNewToolName;
    QList<MivToolDef> tools = context->tools();
    tools.append(tool);
    context->setTools(tools);
    reloadDefinitionTable();
    m_filling = true;
    MivRowSelection::selectOnly(m_definitionTable, int(tools.size()) - 1);
    m_filling = false;
    updateDefSelection();
}

void MivPrefToolsViewController::removeDefinitionAction()
{
    const auto context = MivContext::context();
    const int index = selectedDefIndex();
    if (!context || index < 0)
        return;
    QList<MivToolDef> tools = context->tools();
    tools.removeAt(index);
    context->setTools(tools);
    reloadDefinitionTable();
    m_filling = true;
    m_definitionTable->clearSelection();
    // The tool that moves into the gap is selected, or the new last one: with three tools,
    // removing index 0 selects 0 again and removing index 2 selects 1. An empty list leaves the
    // selection cleared, and the pane shows no tool.
    if (!tools.isEmpty())
        MivRowSelection::selectOnly(m_definitionTable, std::min(index, int(tools.size()) - 1));
    m_filling = false;
    updateDefSelection();
}

void MivPrefToolsViewController::addParamAction()
{
    QList<MivToolParamDef> params;
    // The change also hands the finished list out through params, so the table can be refilled
    // without reading the settings again. With no tool selected nothing was added, and the table
    // is left alone.
    if (!changeSelectedTool([&params](MivToolDef& tool) {
            if (!tool.params)
                tool.params = QList<MivToolParamDef>();
            tool.params->append(MivToolParamDef());
            params = *tool.params;
        }))
        return;
    reloadParamsTable(params);
    m_filling = true;
    MivRowSelection::selectOnly(m_paramsTable, int(params.size()) - 1);
    m_filling = false;
    updateEnable();
}

void MivPrefToolsViewController::removeParamAction()
{
    const int param = selectedRow(m_paramsTable);
    if (param >= 0) {
        changeSelectedTool([param](MivToolDef& tool) {
            if (tool.params && param < tool.params->size())
                tool.params->removeAt(param);
        });
        // reloadParamsTable() keeps the selection by number. Without clearing it here, removing
        // row 1 of three would leave the former row 2 selected, and a second click would remove
        // that as well.
        m_filling = true;
        m_paramsTable->clearSelection();
        m_filling = false;
    }
    updateDefSelection();
}

void MivPrefToolsViewController::paramEdited(int row, const QString& text)
{
    changeSelectedTool([row, text](MivToolDef& tool) {
        if (tool.params && row >= 0 && row < tool.params->size())
            (*tool.params)[row].paramValue = text;
    });
}

// A change of mode also shows or hides the note on shell text, since changeSelectedTool()
// refreshes it after storing the mode.
void MivPrefToolsViewController::runAsSelectedAction(int mode)
{
    changeSelectedTool([mode](MivToolDef& tool) { tool.runAsOption = mode; });
}

void MivPrefToolsViewController::selectPathAction()
{
    const QString current = m_pathField->text();
    // The field may hold a quoted path, so the dialog opens at the file MivProgramPath makes of
    // it, or at the text itself when it gives none.
    auto* dialog = new QFileDialog(window(), tr("Choose a program"), MivProgramPath::file(current).value_or(current));
    // Files and folders alike: a typed or picked folder is taken as it is.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // open() returns at once and the choice arrives later through the signal, so the dialog has to
    // outlive this function and delete itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MivPrefToolsViewController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        // A picked file stays that file: a path that would read as shell
        // text is kept as one quoted word.
        if (self && !path.isEmpty())
            self->setSelectedPath(MivProgramPath::quoted(path));
    });
    dialog->open();
}

void MivPrefToolsViewController::selectIconPathAction()
{
    auto* dialog = new QFileDialog(window(), tr("Choose an icon"), m_iconPath->text());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MivPrefToolsViewController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty())
            self->setSelectedIconPath(path);
    });
    dialog->open();
}

// Serves both the user's typing and updateDefSelection(). The field is set only when its text
// differs, because setText() would move the cursor to the end while the user types in the middle.
// The name is then copied to the tool's table row if there was a tool to change.
void MivPrefToolsViewController::setSelectedDefName(const QString& name)
{
    if (m_nameField->text() != name)
        m_nameField->setText(name);
    const int index = selectedDefIndex();
    if (changeSelectedTool([&name](MivToolDef& tool) { tool.name = name; })) {
        if (QTableWidgetItem* item = m_definitionTable->item(index, 0)) {
            m_filling = true;
            item->setText(name);
            m_filling = false;
        }
    }
}

void MivPrefToolsViewController::setSelectedPath(const QString& path)
{
    if (m_pathField->text() != path)
        m_pathField->setText(path);
    // The ending picks the button: "viewer.desktop" ticks the application mode and "viewer" the
    // simple command. The test is made on the file that MivProgramPath gives, so that a quoted
    // path is judged by its file.
    if (changeSelectedTool([&path](MivToolDef& tool) { tool.path = path; }))
        selectOptionButton(MivProgramPath::file(path).value_or(path).endsWith(QLatin1String(".desktop"))
                               ? kRunAsApplication
                               : kRunAsSimpleCmd);
}

void MivPrefToolsViewController::setSelectedIconPath(const QString& iconPath)
{
    if (m_iconPath->text() != iconPath)
        m_iconPath->setText(iconPath);
    changeSelectedTool([&iconPath](MivToolDef& tool) { tool.iconPath = iconPath; });
}

void MivPrefToolsViewController::setSelectedShortcut(const std::optional<MivToolShortcut>& shortcut)
{
    // The recorder writes the default and hands the value to the tool.
    m_shortcutView->setShortcutValue(shortcut);
}

// Called by the recorder for the user's recordings and also when a tool is shown, so the kept
// value follows the selection. If the archive cannot be made, the value kept before stays in the
// preferences, and the selected tool still gets its shortcut below.
void MivPrefToolsViewController::shortcutChanged(const std::optional<MivToolShortcut>& shortcut)
{
    // An empty recorder keeps "no key", which reads back as no shortcut.
    const MivToolShortcut kept = shortcut.value_or(MivToolShortcut());
    plat::Error error;
    if (const auto xml = plat::ObjectArchive::toXml(kept.encodeWithCoder(), &error))
        MivPreferences::sharedInstance().setObject(QString::fromUtf8(*xml), kShortcutDefaultsKey);
    else
        MIV_LOG_ERROR(QStringLiteral("The tool shortcut could not be kept: %1").arg(error.localizedDescription()));
    changeSelectedTool([&shortcut](MivToolDef& tool) { tool.shortcut = shortcut; });
}

// Reads back what shortcutChanged() wrote. A missing entry and text that cannot be parsed both
// give no shortcut.
std::optional<MivToolShortcut> MivPrefToolsViewController::storedShortcut()
{
    const QString text = MivPreferences::sharedInstance().objectForKey(kShortcutDefaultsKey).toString();
    if (text.isEmpty())
        return std::nullopt;
    plat::Error error;
    const auto root = plat::ObjectArchive::fromXml(text.toUtf8(), &error);
    return root ? MivToolShortcut::initWithCoder(*root) : std::nullopt;
}

void MivPrefToolsViewController::updateDefSelection()
{
    const auto context = MivContext::context();
    const int index = selectedDefIndex();
    if (index >= 0) {
        // A copy: the setters below store values and run handlers, and the later steps must show
        // the tool as it was before that.
        MivToolDef tool = context->tools().at(index);
        // A tool without a parameter list gets an empty one, here and in the settings, so
        // *tool.params below is valid.
        if (!tool.params) {
            tool.params = QList<MivToolParamDef>();
            changeSelectedTool([](MivToolDef& selected) { selected.params = QList<MivToolParamDef>(); });
        }
        setSelectedDefName(tool.name);
        setSelectedIconPath(tool.iconPath);
        setSelectedPath(tool.path);
        reloadParamsTable(*tool.params);
        setSelectedShortcut(tool.shortcut);
        // Comes after setSelectedPath(), which ticks a button by the path's ending; the other way
        // round a bash tool would be shown as a simple command.
        selectOptionButton(tool.runAsOption);
        showShellPlaces(tool);
    } else {
        setSelectedDefName(QString());
        setSelectedPath(QString());
        setSelectedIconPath(QString());
        reloadParamsTable({});
        setSelectedShortcut(std::nullopt);
        selectOptionButton(0);
        showShellPlaces(std::nullopt);
    }
    updateEnable();
}

void MivPrefToolsViewController::selectOptionButton(int mode)
{
    // An exclusive group cannot show no choice.
    m_runAs->setExclusive(false);
    // A mode that is no button's id, such as 0, leaves all three unticked.
    for (QAbstractButton* button : m_runAs->buttons())
        button->setChecked(m_runAs->id(button) == mode);
    m_runAs->setExclusive(true);
}

void MivPrefToolsViewController::updateEnable()
{
    const bool selected = selectedDefIndex() >= 0;
    // The type is spelled out because the controls are pointers to different classes, from which
    // no common list type can be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_shortcutView, m_nameField, m_pathField, m_iconPath, m_selectPathButton, m_selectIconButton, m_addParam,
             m_removeDefinition, m_runAsSimpleCmd, m_runAsBashCmd, m_runAsApplication, m_paramsTable})
        control->setEnabled(selected);
    // Needs a selected tool and a selected parameter, while adding a tool works with nothing
    // selected.
    m_removeParam->setEnabled(selected && selectedRow(m_paramsTable) >= 0);
    m_addDefinition->setEnabled(true);
}
