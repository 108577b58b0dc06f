/*
 * Drives a dialog that previews new names for a set of items and then renames them on a worker.
 * Edits in the controls go through the setters into the engine, and recompute() pushes the
 * engine's state back to the controls, the table and the error label, so the engine is the one
 * source of truth. reinitData() rebuilds the rows and starts a background listing of their
 * folders, whose names come back for a second judgement. doRename() copies the rows, blocks the
 * panels and queues the work; finalizeNamesUpdate() then stores the patterns and either rebuilds
 * the rows or closes. Worker code touches the controller only through guarded pointers on the GUI
 * thread.
 */
#include "app/filetools/MivMultiRenameWindowController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/controls/MivRowSelection.h"
#include "app/filetools/MivMultiRenameTableModel.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/IMivFileOperationContext.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathString.h"
#include "platform/TaskGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

// Keys into the settings dictionary, each holding a string list with the latest pattern first.
const QString MivMultiRenameWindowController::kNameHistoryKey = QStringLiteral("multirename.name");
const QString MivMultiRenameWindowController::kExtHistoryKey = QStringLiteral("multirename.ext");

namespace {

// The panels whose folders a run blocks, with those folders.
struct BlockedPanel
{
    // Weak, because a panel can be closed while the run is going; unblockPanels() checks whether
    // it is still there.
    std::weak_ptr<MivFilesViewController> panel;
    MivFileDataPtr folder;
};

// Returns what was blocked so that unblockPanels() can undo exactly that. Without settings or a
// file operation context the list is empty, and the run goes ahead with nothing blocked.
QList<BlockedPanel> blockPanels()
{
    QList<BlockedPanel> blocked;
    const std::shared_ptr<MivContext> settings = MivContext::context();
    const auto context =
        settings ? std::dynamic_pointer_cast<IMivFileOperationContext>(settings->fileOperationContext()) : nullptr;
    if (!context)
        return blocked;
    for (MivFilesViewController* panel : {context->activePanel(), context->oppositePanel()}) {
        if (!panel)
            continue;
        // The folder is remembered here because the panel may show another one by the time the run
        // ends, and the unblocking has to reach the folder that was blocked.
        const MivFileDataPtr folder = panel->context();
        panel->setFSNotifyDisabled(true, folder);
        blocked.append({panel->weak_from_this(), folder});
    }
    return blocked;
}

// If a panel has gone in the meantime, nobody is left to lift the block through, so it is cleared
// on the folder itself.
void unblockPanels(const QList<BlockedPanel>& blocked)
{
    for (const BlockedPanel& entry : blocked) {
        if (const auto panel = entry.panel.lock())
            panel->setFSNotifyDisabled(false, entry.folder);
        else if (entry.folder)
            entry.folder->setBlocked(false);
    }
}

// The folder of a row, to list what else it holds.
MivFileDataPtr folderOf(const MivFileDataPtr& item, const QString& path)
{
    // The item's own parent is preferred. Only a local item with a known path can have its folder
    // made from that path; for others the result is null and the caller skips the listing.
    if (MivFileDataPtr parent = item ? item->parent() : nullptr)
        return parent;
    return item && item->isLocalFile() && !path.isEmpty() ? MivFileDataManager::makeFreshInstanceForString(path, true)
                                                          : nullptr;
}

} // namespace

MivMultiRenameWindowController::MivMultiRenameWindowController(const QList<MivFileDataPtr>& data, QObject* parent)
    : MivModalWindowController(parent)
{
    // Local items are renamed through fresh objects of their own; an item
    // that cannot be made anew (an archive entry) is renamed itself, and the
    // dialog then closes after a run rather than list it again. A fresh
    // object has no folder yet: it gets its original's, or one made from
    // its path, since the rename judges the new name in that folder.
    QHash<QString, MivFileDataPtr> folders;
    for (const MivFileDataPtr& item : data) {
        if (!item)
            continue;
        // Network items are used as they are, not cloned, and their rows can be made again after a
        // run.
        if (MivFileUtils::isNetworkFile(item)) {
            m_data.append(item);
            m_withRefresh = true;
            continue;
        }
        // A null clone means the item cannot be made anew; the branch below then takes the
        // original.
        if (MivFileDataPtr copy = MivFileDataManager::cloneData(item)) {
            if (!copy->parent())
                copy->setParent(item->parent());
            if (!copy->parent() && copy->isLocalFile()) {
                const QString path = plat::PathString::deletingLastPathComponent(copy->sourcePath());
                // A reference into the hash, so the assignment below fills the cache. Items from
                // the same directory share one folder object: for /a/x and /a/y the folder /a is
                // made once.
                MivFileDataPtr& folder = folders[path];
                if (!folder)
                    folder = MivFileDataManager::makeInstanceForString(path, false);
                copy->setParent(folder);
            }
            m_data.append(copy);
        } else {
            m_data.append(item);
            m_withRefresh = false;
        }
    }
    // The engine needs usable counter values even if the dialog's window is never built, since the
    // setters and reinitData() also work without it.
    m_engine.setCounterStart(QStringLiteral("1"));
    m_engine.setCounterInterval(QStringLiteral("1"));
}

MivMultiRenameWindowController::~MivMultiRenameWindowController()
{
    // A run still going stops at its next row.
    m_stopped->store(true);
}

// --- Window ---

void MivMultiRenameWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Multi-Rename"));
    window->resize(760, 520);
    auto* layout = new QVBoxLayout(window);

    auto* patterns = new QFormLayout;
    // Builds one pattern row. The field and button come in as references to the member pointers,
    // so the call fills the members; the click handler below copies the button pointer, because
    // those references end with the call.
    const auto patternRow = [&](QComboBox*& field, QToolButton*& button, const char* name, bool forName) {
        field = new QComboBox(window);
        field->setObjectName(QLatin1String(name));
        field->setEditable(true);
        // Pressing Enter must not add the typed text to the drop-down; the list is filled from the
        // saved history in loadState().
        field->setInsertPolicy(QComboBox::NoInsert);
        field->setMinimumWidth(280);
        button = new QToolButton(window);
        button->setObjectName(QLatin1String(name) + QLatin1String("ActionButton"));
        button->setText(tr("Tokens"));
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, button, forName] {
            // A click toggles a checkable button, so the state is set by hand: down while the menu
            // is open, up once exec() returns. exec() gives null when the menu is dismissed, and
            // then nothing is appended.
            button->setChecked(true);
            QAction* chosen = m_menu->exec(button->mapToGlobal(QPoint(0, button->height())));
            button->setChecked(false);
            if (chosen && chosen->data().isValid())
                headerMenuClicked(chosen->data().toString(), forName);
        });
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(button);
        return row;
    };
    patterns->addRow(tr("Name:"), patternRow(m_nameField, m_nameActionButton, "nameField", true));
    patterns->addRow(tr("Extension:"), patternRow(m_extField, m_extActionButton, "extField", false));
    // This signal covers both typing and choosing an entry from the history. It also fires for
    // changes made in code, which is why showSettings() and loadState() block signals around
    // theirs.
    connect(m_nameField, &QComboBox::editTextChanged, this, &MivMultiRenameWindowController::setNamePattern);
    connect(m_extField, &QComboBox::editTextChanged, this, &MivMultiRenameWindowController::setExtPattern);

    auto* counter = new QHBoxLayout;
    m_counterStartField = new QLineEdit(window);
    m_counterStartField->setObjectName(QStringLiteral("counterStart"));
    m_counterStepField = new QLineEdit(window);
    m_counterStepField->setObjectName(QStringLiteral("counterInterval"));
    m_counterWidthField = new QSpinBox(window);
    m_counterWidthField->setObjectName(QStringLiteral("counterWidth"));
    // The lower bound of 1 and the engine's own maximum keep the box from offering a width that
    // showSettings() would have to clamp.
    m_counterWidthField->setRange(1, int(MivMultiRenameEngine::kMaxCounterWidth));
    counter->addWidget(new QLabel(tr("Start at:"), window));
    counter->addWidget(m_counterStartField);
    counter->addWidget(new QLabel(tr("Step by:"), window));
    counter->addWidget(m_counterStepField);
    counter->addWidget(new QLabel(tr("Digits:"), window));
    counter->addWidget(m_counterWidthField);
    patterns->addRow(tr("Counter:"), counter);
    // textEdited is emitted for the user's edits only, so setText() in showSettings() does not
    // come back here.
    connect(m_counterStartField, &QLineEdit::textEdited, this, &MivMultiRenameWindowController::setCounterStart);
    connect(m_counterStepField, &QLineEdit::textEdited, this, &MivMultiRenameWindowController::setCounterInterval);
    // The value is held at 1 or more before the cast, since a negative int would turn into a huge
    // unsigned width.
    connect(m_counterWidthField, &QSpinBox::valueChanged, this,
            [this](int width) { setCounterWidth(quint64(qMax(1, width))); });

    m_caseField = new QComboBox(window);
    m_caseField->setObjectName(QStringLiteral("changeCase"));
    // Each entry's data is the code given to the engine. showSettings() looks the entry up by that
    // code, so the order of the entries can change but the codes must keep matching the engine's.
    m_caseField->addItem(tr("Unchanged"), 0);
    m_caseField->addItem(tr("lower case"), 1);
    m_caseField->addItem(tr("UPPER CASE"), 2);
    m_caseField->addItem(tr("First letter upper case"), 3);
    m_caseField->addItem(tr("Every Word Capitalised"), 4);
    patterns->addRow(tr("Case:"), m_caseField);
    // activated is emitted when the user picks an entry, not when the index is set from code.
    connect(m_caseField, &QComboBox::activated, this,
            [this](int index) { setChangeCase(m_caseField->itemData(index).toLongLong()); });

    auto* replace = new QHBoxLayout;
    m_findField = new QLineEdit(window);
    m_findField->setObjectName(QStringLiteral("replacedPattern"));
    m_replaceField = new QLineEdit(window);
    m_replaceField->setObjectName(QStringLiteral("replacingPattern"));
    m_regexpField = new QCheckBox(tr("Regular expression"), window);
    m_regexpField->setObjectName(QStringLiteral("replaceRegExp"));
    replace->addWidget(m_findField, 1);
    replace->addWidget(new QLabel(tr("Replace with:"), window));
    replace->addWidget(m_replaceField, 1);
    replace->addWidget(m_regexpField);
    patterns->addRow(tr("Find:"), replace);
    connect(m_findField, &QLineEdit::textEdited, this, &MivMultiRenameWindowController::setReplacedPattern);
    connect(m_replaceField, &QLineEdit::textEdited, this, &MivMultiRenameWindowController::setReplacingPattern);
    connect(m_regexpField, &QCheckBox::toggled, this, &MivMultiRenameWindowController::setReplaceRegExp);
    layout->addLayout(patterns);

    m_errorLabel = new QLabel(window);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setStyleSheet(QStringLiteral("color: red"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    // The model reads rows straight from the engine through this pointer, so it has to be told
    // when they change: rowsReloaded() after a new set, rowsRecomputed() after new names.
    m_model = new MivMultiRenameTableModel(&m_engine, this);
    m_table = new QTableView(window);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(MivMultiRenameTableModel::OldName, 220);
    m_table->setColumnWidth(MivMultiRenameTableModel::NewName, 220);
    layout->addWidget(m_table, 1);

    auto* bottom = new QHBoxLayout;
    m_progress = new QProgressBar(window);
    m_progress->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt show a busy indicator with no percentage; this bar only tells that a
    // run is active. The one below counts rows.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(60);
    m_progress->hide();
    m_renameProgress = new QProgressBar(window);
    m_renameProgress->setObjectName(QStringLiteral("renameProgress"));
    m_renameProgress->setValue(0);
    m_renameButton = new QPushButton(tr("Rename"), window);
    m_renameButton->setObjectName(QStringLiteral("renameButton"));
    m_renameButton->setDefault(true);
    m_stopButton = new QPushButton(tr("Stop"), window);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->hide();
    m_closeButton = new QPushButton(tr("Close"), window);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    bottom->addWidget(m_progress);
    bottom->addWidget(m_renameProgress, 1);
    bottom->addWidget(m_renameButton);
    bottom->addWidget(m_stopButton);
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);
    connect(m_renameButton, &QPushButton::clicked, this, &MivMultiRenameWindowController::doRename);
    connect(m_stopButton, &QPushButton::clicked, this, &MivMultiRenameWindowController::doStop);
    // The button takes the same path as Escape, so cancelAction() decides between stopping a run
    // and closing.
    connect(m_closeButton, &QPushButton::clicked, this, &MivMultiRenameWindowController::cancelAction);

    initMenu();
}

// Each action carries its token as data, and the click handler in loadWindow() appends that string
// to the pattern. One menu serves both the name and the extension field; the button that opened it
// decides which pattern grows.
void MivMultiRenameWindowController::initMenu()
{
    m_menu = new QMenu(window());
    m_menu->setObjectName(QStringLiteral("tokenMenu"));
    struct Token
    {
        // Marked with QT_TR_NOOP where the table is written and translated by tr() when the action
        // is added. The token itself is never translated.
        const char* title;
        const char* token;
    };
    const auto submenu = [this](const QString& title, std::initializer_list<Token> tokens) {
        QMenu* sub = m_menu->addMenu(title);
        for (const Token& token : tokens)
            sub->addAction(tr(token.title))->setData(QString::fromLatin1(token.token));
    };
    // Entries with x and y insert a working example for the user to edit: "[Nx:y]" adds "[N1:20]".
    submenu(tr("Name"), {{QT_TR_NOOP("[N] Name"), "[N]"},
                         {QT_TR_NOOP("[A] Name with extension"), "[A]"},
                         {QT_TR_NOOP("[Nx] Name char at pos x"), "[N1]"},
                         {QT_TR_NOOP("[Nx:y] Name range from x to y"), "[N1:20]"}});
    submenu(tr("Extension"), {{QT_TR_NOOP("[E] Extension"), "[E]"},
                              {QT_TR_NOOP("[Ex] Extension char at pos x"), "[E1]"},
                              {QT_TR_NOOP("[Ex:y] Extension range from x to y"), "[E1:20]"}});
    submenu(tr("Path"), {{QT_TR_NOOP("[P] Parent folder"), "[P]"},
                         {QT_TR_NOOP("[G] Grandparent folder"), "[G]"},
                         {QT_TR_NOOP("[Px:y] Parent folder range from x to y"), "[P1:20]"},
                         {QT_TR_NOOP("[Gx:y] Grandparent folder range from x to y"), "[G1:20]"}});
    submenu(
        tr("Modification Date"),
        {{QT_TR_NOOP("[d] Date"), "[d]"}, {QT_TR_NOOP("[YMD] Date"), "[YMD]"}, {QT_TR_NOOP("[hms] Time"), "[hms]"}});
    m_menu->addAction(tr("[C] Counter"))->setData(QStringLiteral("[C]"));
    m_menu->addAction(tr("[c] Number of files/folders in the file list"))->setData(QStringLiteral("[c]"));
    m_menu->addAction(tr("[S] File size in bytes"))->setData(QStringLiteral("[S]"));
}

// The rows must exist before the first one can be selected. Case, counter width, start and step
// are then put back to their defaults, while the patterns keep what reinitData() loaded from the
// history. The last recompute() brings the preview in line with those defaults.
void MivMultiRenameWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    reinitData();
    if (m_table->model()->rowCount() > 0)
        MivRowSelection::selectOnly(m_table, 0);
    m_engine.setChangeCase(0);
    m_engine.setCounterWidth(1);
    m_engine.setCounterStart(QStringLiteral("1"));
    m_engine.setCounterInterval(QStringLiteral("1"));
    recompute();
}

// --- Settings ---

void MivMultiRenameWindowController::setNamePattern(const QString& pattern)
{
    // All the setters follow this form: the engine takes the value, then recompute() renews the
    // names and the view. They can be called before the window exists, in which case only the
    // engine changes.
    m_engine.setNamePattern(pattern);
    recompute();
}

void MivMultiRenameWindowController::setExtPattern(const QString& pattern)
{
    m_engine.setExtPattern(pattern);
    recompute();
}

// The text is handed over as typed, and showSettings() rewrites the field only if the engine's
// text differs, so the cursor stays put during typing.
void MivMultiRenameWindowController::setCounterStart(const QString& text)
{
    m_engine.setCounterStart(text);
    recompute();
}

void MivMultiRenameWindowController::setCounterInterval(const QString& text)
{
    m_engine.setCounterInterval(text);
    recompute();
}

void MivMultiRenameWindowController::setCounterWidth(quint64 width)
{
    m_engine.setCounterWidth(width);
    recompute();
}

void MivMultiRenameWindowController::setChangeCase(qint64 code)
{
    m_engine.setChangeCase(code);
    recompute();
}

void MivMultiRenameWindowController::setReplacedPattern(const QString& text)
{
    m_engine.setReplacedPattern(text);
    recompute();
}

void MivMultiRenameWindowController::setReplacingPattern(const QString& text)
{
    m_engine.setReplacingPattern(text);
    recompute();
}

void MivMultiRenameWindowController::setReplaceRegExp(bool on)
{
    m_engine.setReplaceRegExp(on);
    recompute();
}

// The token goes to the end of the pattern, wherever the cursor is: "[N]" with "[C]" chosen
// becomes "[N][C]". Going through the setter updates both the preview and the field.
void MivMultiRenameWindowController::headerMenuClicked(const QString& token, bool forName)
{
    if (forName)
        setNamePattern(namePattern() + token);
    else
        setExtPattern(extPattern() + token);
}

// The engine must finish first, because the table and the error label read its results. Without a
// window the widget pointers are still null, so the method stops after the engine.
void MivMultiRenameWindowController::recompute()
{
    m_engine.updateNameAndExt();
    if (!isWindowLoaded())
        return;
    showSettings();
    m_model->rowsRecomputed();
    m_errorLabel->setText(m_engine.patternError());
    m_errorLabel->setVisible(!m_engine.patternError().isEmpty());
}

// The controls show the engine's settings; a change made here (a token,
// the history) reaches them without coming back as an edit.
void MivMultiRenameWindowController::showSettings()
{
    // Text that already matches is left alone, since setting it again would move the cursor to the
    // end while the user types.
    const auto showText = [](QComboBox* field, const QString& text) {
        if (field->currentText() == text)
            return;
        // Without the blocker the change would call the pattern setter, which calls recompute()
        // and this method again.
        const QSignalBlocker blocker(field);
        field->setEditText(text);
    };
    showText(m_nameField, m_engine.namePattern());
    showText(m_extField, m_engine.extPattern());
    const auto showLine = [](QLineEdit* field, const QString& text) {
        if (field->text() != text) {
            const QSignalBlocker blocker(field);
            field->setText(text);
        }
    };
    showLine(m_counterStartField, m_engine.counterStart());
    showLine(m_counterStepField, m_engine.counterInterval());
    showLine(m_findField, m_engine.replacedPattern());
    showLine(m_replaceField, m_engine.replacingPattern());
    const QSignalBlocker widthBlocker(m_counterWidthField);
    // Limited before the cast, so a large unsigned width given by a caller cannot overflow the int
    // the spin box takes.
    m_counterWidthField->setValue(int(qMin(m_engine.counterWidth(), MivMultiRenameEngine::kMaxCounterWidth)));
    const QSignalBlocker caseBlocker(m_caseField);
    // findData() returns -1 for a code that has no entry; the maximum with 0 then shows the first
    // entry, "Unchanged".
    m_caseField->setCurrentIndex(qMax(0, m_caseField->findData(m_engine.changeCase())));
    const QSignalBlocker regexpBlocker(m_regexpField);
    m_regexpField->setChecked(m_engine.replaceRegExp());
}

// --- Rows and history ---

void MivMultiRenameWindowController::reinitData()
{
    m_stopped->store(false);
    loadState();
    // Names listed for the previous rows no longer hold after a run, so they go before the new
    // rows are judged. Until the new listing arrives the preview is computed without them.
    m_engine.clearOccupiedNames();
    m_engine.loadTableData(m_data);
    // The model is made in loadWindow(), so it is null when the rows are built earlier.
    if (m_model)
        m_model->rowsReloaded();
    recompute();
    loadOccupiedNames();
}

// Collects each distinct folder once, with the first row found in it as the way to reach the
// folder. The worker gets this copied list and never reads the engine, which belongs to the GUI
// thread.
void MivMultiRenameWindowController::loadOccupiedNames()
{
    QList<QPair<QString, MivFileDataPtr>> folders;
    QSet<QString> seen;
    for (const MivMultiRenameData& row : m_engine.records()) {
        if (seen.contains(row.path()))
            continue;
        seen.insert(row.path());
        folders.append({row.path(), row.data()});
    }
    // Numbers the request so that a slow answer to an earlier one is dropped. If request 1 comes
    // back after request 2 was started, its 1 no longer equals the member's 2 and the names are
    // ignored.
    const quint64 generation = ++m_listingGeneration;
    QPointer<MivMultiRenameWindowController> self(this);
    // Remote folders take their time: the listing runs on a worker and the
    // preview is judged again when it is in.
    MivExec::addOperationWithBlock(
        [self, generation, folders] {
            QHash<QString, QSet<QString>> occupied;
            for (const auto& [path, item] : folders) {
                const MivFileDataPtr folder = folderOf(item, path);
                if (!folder)
                    continue;
                plat::Error failure;
                const QList<MivFileDataPtr> children = folder->listElements(true, MivFileCallback(), &failure);
                if (failure) {
                    MIV_LOG_WARN(QStringLiteral("Multi-rename cannot list %1: %2").arg(path, failure.description()));
                    // One folder that cannot be listed does not hold back the others; it just gets
                    // no entry in the result.
                    continue;
                }
                // The entry is created before the children are read, so an empty folder is
                // reported as an empty set and differs from one whose listing failed.
                QSet<QString>& names = occupied[path];
                for (const MivFileDataPtr& child : children)
                    names.insert(plat::PathString::lastPathComponent(child->sourcePath()));
            }
            MivExec::runAsyncOnMainThread([self, generation, occupied] {
                // Checked on the GUI thread, where the controller lives; it may have been
                // destroyed while the worker was listing.
                if (!self || generation != self->m_listingGeneration)
                    return;
                for (auto it = occupied.cbegin(); it != occupied.cend(); ++it)
                    self->m_engine.setOccupiedNames(it.key(), it.value());
                self->recompute();
                Q_EMIT self->occupiedNamesLoaded();
            });
        },
        MivExec::sharedOperationQueue());
}

// Without settings the history is empty, and loadState() falls back to its default patterns.
QStringList MivMultiRenameWindowController::savedHistory(const QString& key)
{
    const std::shared_ptr<MivContext> settings = MivContext::context();
    return settings ? settings->dict().value(key).toStringList() : QStringList();
}

// Moves the pattern to the front instead of storing it twice: with a, b, c saved, storing c gives
// c, a, b. A null string is not stored, but an empty one is a valid pattern and is kept.
void MivMultiRenameWindowController::storeHistory(const QString& key, const QString& pattern)
{
    const std::shared_ptr<MivContext> settings = MivContext::context();
    if (!settings || pattern.isNull())
        return;
    QStringList history = savedHistory(key);
    history.removeAll(pattern);
    history.prepend(pattern);
    // When the list is full, a new pattern pushes out the oldest: the eleventh entry is removed
    // from the end.
    while (history.size() > kHistorySize)
        history.removeLast();
    settings->setDictObject(history, key);
}

void MivMultiRenameWindowController::loadState()
{
    const QStringList names = savedHistory(kNameHistoryKey);
    const QStringList exts = savedHistory(kExtHistoryKey);
    // The newest saved pattern is taken up again; with no history, "[N]" and "[E]" are used.
    m_engine.setNamePattern(names.isEmpty() ? QStringLiteral("[N]") : names.first());
    m_engine.setExtPattern(exts.isEmpty() ? QStringLiteral("[E]") : exts.first());
    if (!isWindowLoaded())
        return;
    for (const auto& [field, history] : {std::pair{m_nameField, names}, std::pair{m_extField, exts}}) {
        // Clearing and refilling an editable combo box changes its text. Unblocked, the clear
        // would send an empty pattern to the setter and overwrite the one just loaded. The
        // caller's recompute() puts the right text in the field.
        const QSignalBlocker blocker(field);
        field->clear();
        field->addItems(history);
    }
}

void MivMultiRenameWindowController::saveState()
{
    storeHistory(kNameHistoryKey, m_engine.namePattern());
    storeHistory(kExtHistoryKey, m_engine.extPattern());
}

// --- The run ---

void MivMultiRenameWindowController::doRename()
{
    if (m_running)
        return;
    // The run works on what the preview shows now: the controls are
    // disabled until it ends, and the rows are copied for the worker.
    QList<RunRow> rows;
    rows.reserve(m_engine.records().size());
    // Rows that will not be renamed are copied too, so that the worker's index matches the row
    // count used by the progress bar and the row hook.
    for (const MivMultiRenameData& row : m_engine.records())
        rows.append({row.data(), row.nameNew(), row.willRename()});
    m_running = true;
    // Clears a stop left over from an earlier run, which would otherwise end this one before its
    // first row.
    m_stopped->store(false);
    if (isWindowLoaded())
        m_renameProgress->setMaximum(int(rows.size()));
    updateControls(true);
    // Blocked before the work is queued, so the panels are already quiet when the first rename
    // happens.
    const QList<BlockedPanel> blocked = blockPanels();

    // These copies let the worker run on without the controller, which may be destroyed meanwhile.
    // The guarded pointer is passed along but only followed on the GUI thread.
    const bool withRefresh = m_withRefresh;
    const std::shared_ptr<std::atomic<bool>> stopped = m_stopped;
    const std::function<void(qsizetype)> rowHook = m_rowHook;
    const auto failures = std::make_shared<QList<plat::Error>>();
    QPointer<MivMultiRenameWindowController> self(this);
    auto work = [rows, withRefresh, stopped, rowHook, failures, self] {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rowHook)
                rowHook(i);
            // Looked at after the hook, so a stop requested from inside it already spares this
            // row.
            if (stopped->load())
                break;
            // The bar moves in steps of a percent: a post per row would
            // flood the GUI thread on a large selection.
            if ((i + 1) * 100 / rows.size() != i * 100 / rows.size() || i + 1 == rows.size()) {
                MivExec::runOnMainThreadAsync([self, i] {
                    if (self && self->isWindowLoaded())
                        self->m_renameProgress->setValue(int(i + 1));
                });
            }
            const RunRow& row = rows.at(i);
            if (!row.rename)
                continue;
            try {
                plat::Error failure;
                // A failed row is remembered and the loop goes on to the next. An entry that
                // already has the name is left in place, and the rename is refused.
                if (!MivFileManager::renameFile(row.item, row.name, withRefresh, &failure,
                                                MivFileManager::RenameConflict::Refuse)
                    && failure)
                    failures->append(failure);
            } catch (const std::exception& exception) {
                // An exception costs only its own row: it is logged, but it does not enter the
                // failures shown at the end.
                MIV_LOG_ERROR(QStringLiteral("(MivMultiRenameWindowController) Error in processUpdate: %1")
                                  .arg(QString::fromUtf8(exception.what())));
            }
        }
    };
    // The end reaches the GUI thread however the work ends.
    auto finish = [self, blocked, failures] {
        MivExec::runAsyncOnMainThread([self, blocked, failures] {
            // The panels are unblocked even when the controller has gone, so this comes before the
            // check on self and uses nothing but the captured list.
            unblockPanels(blocked);
            if (self)
                self->finalizeNamesUpdate(*failures);
        });
    };
    MivExec::addOperationWithBlock(plat::detail::withCompletion(std::move(work), std::move(finish)),
                                   MivExec::sharedOperationQueue());
}

// Only raises the flag; a rename already under way is completed first.
void MivMultiRenameWindowController::doStop() { m_stopped->store(true); }

void MivMultiRenameWindowController::cancelAction()
{
    // During a run the window stays open after the stop request. Once the worker is done,
    // finalizeNamesUpdate() decides whether it closes.
    if (m_running) {
        doStop();
        return;
    }
    MivModalWindowController::cancelAction();
}

void MivMultiRenameWindowController::finalizeNamesUpdate(const QList<plat::Error>& failures)
{
    // Has to come before reinitData(), whose loadState() takes the first history entry as the
    // current pattern; in the other order the dialog would return to the pattern of an earlier
    // run. It also happens after a stopped run.
    saveState();
    m_running = false;
    updateControls(false);
    if (isWindowLoaded())
        m_renameProgress->setValue(0);
    // One alert for the run, however many rows failed.
    if (failures.size() == 1) {
        MivErrorPresenter::presentError(failures.first());
    } else if (failures.size() > 1) {
        // The message gives the number of failed rows, and the first failure's text stands in as
        // the detail.
        MivErrorPresenter::presentErrorWithCode(-31,
                                                tr("%n items could not be renamed.", nullptr, int(failures.size())),
                                                failures.first().localizedDescription());
    }
    // Rebuilding reads the names again from the same item objects, so the next run starts from the
    // names this one gave.
    if (m_withRefresh)
        reinitData();
    else
        stopModal();
    Q_EMIT renameFinished();
}

// Rename and Stop swap places, and everything that could change the rows or patterns is disabled,
// because the worker uses a copy that later edits would not reach.
void MivMultiRenameWindowController::updateControls(bool running)
{
    if (!isWindowLoaded())
        return;
    m_renameButton->setVisible(!running);
    m_stopButton->setVisible(running);
    m_progress->setVisible(running);
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_closeButton, m_table, m_extField, m_nameField, m_nameActionButton,
                                         m_extActionButton, m_counterStartField, m_counterStepField,
                                         m_counterWidthField, m_caseField, m_findField, m_replaceField, m_regexpField})
        control->setEnabled(!running);
}
