/*
 * Shows the file commands as two stacked rows of buttons and carries them out on the active panel.
 * One static table ties a command's name to its tag, title, key and enabling test, and the buttons
 * are built from it. A click goes through runCommand, which brings the state up to date, checks
 * the command and calls its method; that method hands the work to the window or panel, or asks in
 * a sheet first. Creating and removing then run on a serial queue and finish on the main thread,
 * where the panel and the bar may already be gone.
 */
#include "app/window/MivAcionBarViewController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/controls/MivActionButton.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStackedLayout>

namespace {

using Holder = MivActionStatusHolder;

constexpr int kFirstButton = MivAlert::kFirstButtonReturn;

// Both the alert's first-button code and a plain 1 count as agreement; any other answer is taken
// as a no.
bool isYes(int answer) { return answer == kFirstButton || answer == 1; }

// The rows of the bar; the second shows while Shift is held.
const char* const kNormalRow[] = {"viewFile:", "editFile:", "copyFile:", "moveFile:", "mkDir:", "deleteFile:"};
// Every name in the two rows must have an entry in commands(), because the constructor
// dereferences the result of command() without a test.
const char* const kAlternativeRow[] = {
    "createNewFile:", "rename:", "moveToTrash:", "createSymlink:", "compress:", "uncompress:"};

// A null item gives a null string, so callers can pass a missing selection or list entry straight
// in.
QString nameOf(const MivFileDataPtr& item) { return item ? item->name() : QString(); }

} // namespace

// The action string serves as the button's object name, the key of runCommand's map and the name
// given to MivCommandAvailability, so it has to be spelled the same in all of them. The tag must
// equal the data of the matching menu item, or refreshButtons finds no key for the caption. The
// last two entries stand in neither row and so have no button.
const QList<MivAcionBarViewController::Command>& MivAcionBarViewController::commands()
{
    // Built once, on the first call, and not changed afterwards; that is why command() can hand
    // out pointers into it. QT_TR_NOOP only marks the titles for translation, and addButton
    // translates them with tr().
    static const QList<Command> list = {
        {"viewFile:", 301, QT_TR_NOOP("View"), QKeySequence(Qt::Key_F3), &Holder::viewEnabled},
        {"editFile:", 302, QT_TR_NOOP("Edit"), QKeySequence(Qt::Key_F4), &Holder::editEnabled},
        {"copyFile:", 303, QT_TR_NOOP("Copy"), QKeySequence(Qt::Key_F5), &Holder::copyEnabled},
        {"moveFile:", 304, QT_TR_NOOP("Move"), QKeySequence(Qt::Key_F6), &Holder::moveEnabled},
        {"mkDir:", 305, QT_TR_NOOP("New Folder"), QKeySequence(Qt::Key_F7), &Holder::mkDirEnabled},
        {"deleteFile:", 306, QT_TR_NOOP("Delete"), QKeySequence(Qt::Key_F8), &Holder::removeEnabled},
        {"createNewFile:", 307, QT_TR_NOOP("New File"), QKeySequence(Qt::SHIFT | Qt::Key_F4), &Holder::mkFileEnabled},
        {"rename:", 308, QT_TR_NOOP("Rename"), QKeySequence(Qt::SHIFT | Qt::Key_F6), &Holder::renameEnabled},
        {"moveToTrash:", 309, QT_TR_NOOP("Move to Trash"), QKeySequence(Qt::SHIFT | Qt::Key_F8),
         &Holder::moveToTrashEnabled},
        {"createSymlink:", 310, QT_TR_NOOP("Symbolic Link"), QKeySequence(Qt::ALT | Qt::Key_F6),
         &Holder::symlinkEnabled},
        {"compress:", 311, QT_TR_NOOP("Pack"), QKeySequence(Qt::ALT | Qt::Key_F5), &Holder::compressEnabled},
        {"uncompress:", 312, QT_TR_NOOP("Unpack"), QKeySequence(Qt::ALT | Qt::Key_F9), &Holder::uncompressEnabled},
        {"compressHere:", 313, QT_TR_NOOP("Pack Here"), QKeySequence(), &Holder::compressHereEnabled},
        {"uncompressHere:", 314, QT_TR_NOOP("Unpack Here"), QKeySequence(), &Holder::uncompressHereEnabled},
    };
    return list;
}

// Compares the whole name, colon included: "viewFile:" is found, "viewFile" gives null. The
// pointer belongs to the static table and must not be deleted.
const MivAcionBarViewController::Command* MivAcionBarViewController::command(const QString& action)
{
    for (const Command& c : commands()) {
        if (action == QLatin1String(c.action))
            return &c;
    }
    return nullptr;
}

// The tests run from left to right: an unknown name stops before its null entry is used, and the
// state holder is asked only about a command that is built. The last test calls the holder's
// method through the member pointer kept in the table.
bool MivAcionBarViewController::commandEnabled(const QString& action)
{
    const Command* c = command(action);
    return c && MivCommandAvailability::isBuilt(action) && (Holder::sharedInstance().*(c->enabled))();
}

// The stacked layout belongs to the area, not to this widget, since this widget is itself one of
// the two pages. The serial queue runs the bar's background jobs one after another, in the order
// they were given.
MivAcionBarViewController::MivAcionBarViewController(QWidget* area, MivWinController* window)
    : QWidget(area)
    , m_window(window)
    , m_rows(new QStackedLayout(area))
    , m_alternativeView(new QWidget(area))
    , m_worker(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.action-bar"))
{
    setObjectName(QStringLiteral("actionBarView"));
    // The bar itself is the normal row: its buttons are direct children of this widget, while the
    // alternative row is a separate sibling under the same area.
    m_normalView = this;
    m_alternativeView->setObjectName(QStringLiteral("alternativeView"));
    m_rows->addWidget(m_normalView);
    m_rows->addWidget(m_alternativeView);
    // Both rows are filled the same way. The horizontal layout has to exist before the first
    // addButton call, which reaches it through row->layout().
    for (auto [row, actions] :
         {std::pair{static_cast<QWidget*>(this), QList<const char*>(std::begin(kNormalRow), std::end(kNormalRow))},
          std::pair{m_alternativeView, QList<const char*>(std::begin(kAlternativeRow), std::end(kAlternativeRow))}}) {
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(4);
        for (const char* action : actions)
            addButton(row, *command(QString::fromLatin1(action)));
    }
    switchToNormalView();
    // The handler only posts to the main thread, and the bar may be destroyed before the posted
    // call runs. The guarded pointer is therefore tested inside that call, not when the
    // notification arrives.
    QPointer<MivAcionBarViewController> self(this);
    m_stateObserver = plat::NotificationCenter::defaultCenter().observe(Holder::kActionsStateChangedNotification,
                                                                        nullptr, [self](const plat::Notification&) {
                                                                            MivExec::runOnMainThreadAsync([self] {
                                                                                if (self)
                                                                                    self->onActionsStateChanged();
                                                                            });
                                                                        });
    // The observer reports later changes only, so captions and enabled states are set once by hand
    // here.
    refreshButtons();
    onActionsStateChanged();
}

MivAcionBarViewController::~MivAcionBarViewController() = default;

// The object name set here is what button() searches for, and the tag property is what
// refreshButtons compares with the menu. The row owns the button as its Qt parent.
void MivAcionBarViewController::addButton(QWidget* row, const Command& command)
{
    auto* button = new MivActionButton(tr(command.title), row);
    button->setObjectName(QString::fromLatin1(command.action));
    button->setProperty("tag", command.tag);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->layout()->addWidget(button);
    // The lambda keeps its own copy of the name, as the command reference is only a parameter.
    // With this as the context object, Qt drops the connection when the bar is destroyed.
    const QString action = QString::fromLatin1(command.action);
    connect(button, &QPushButton::clicked, this, [this, action] { runCommand(action); });
}

// Looks in the normal row first, then in the alternative one, among direct children only. Commands
// without a button, such as "compressHere:", give null, and callers have to test for it.
MivActionButton* MivAcionBarViewController::button(const QString& action) const
{
    for (QWidget* row : {m_normalView, m_alternativeView}) {
        if (auto* found = row->findChild<MivActionButton*>(action, Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

bool MivAcionBarViewController::alternativeShown() const { return m_rows->currentWidget() == m_alternativeView; }

void MivAcionBarViewController::showAlternativeView() { m_rows->setCurrentWidget(m_alternativeView); }

void MivAcionBarViewController::switchToNormalView() { m_rows->setCurrentWidget(m_normalView); }

// The file commands are expected in the second top-level menu, at index 1. If the menu bar is
// reordered this index must follow, or the captions lose their keys. With fewer than two entries,
// or without a window, the answer is null.
QMenu* MivAcionBarViewController::fileCommandsMenu() const
{
    if (!m_window || !m_window->window())
        return nullptr;
    const QList<QAction*> top = m_window->window()->menuBar()->actions();
    return top.size() > 1 ? top.at(1)->menu() : nullptr;
}

QString MivAcionBarViewController::keyText(const QKeySequence& key)
{
    if (key.isEmpty())
        return QString();
    // As the menus show it: "Shift+F4", not the platform's glyphs.
    return MivUtils::userString(key);
}

// Rebuilds each caption from the untouched title and the shortcut the menu item has at this
// moment, not from the key in commands(), so a changed menu key shows after the next call. Without
// a menu the plain titles are shown.
void MivAcionBarViewController::refreshButtons()
{
    QMenu* menu = fileCommandsMenu();
    for (QWidget* row : {m_normalView, m_alternativeView}) {
        for (MivActionButton* button : row->findChildren<MivActionButton*>(Qt::FindDirectChildrenOnly)) {
            if (button->text().isEmpty() && button->orgTitle().isEmpty())
                continue;
            // The first pass saves the plain title before any key is put in front. Later passes
            // start from it, so "Copy" becomes "[F5] Copy" each time and not "[F5] [F5] Copy".
            if (button->orgTitle().isEmpty())
                button->setOrgTitle(button->text());
            QString text = button->orgTitle();
            const int tag = button->property("tag").toInt();
            if (menu) {
                for (const QAction* item : menu->actions()) {
                    // An item without data converts to 0, which equals none of the tags 301 to
                    // 314, so unrelated menu items are passed over.
                    if (item->isSeparator() || item->data().toInt() != tag)
                        continue;
                    const QString key = keyText(item->shortcut());
                    // An item without a shortcut leaves the plain title, and the search still ends
                    // at it. The two-argument arg() fills both places in one pass, so a percent
                    // sign in the key text is not taken for a placeholder.
                    if (!key.isEmpty())
                        text = QStringLiteral("[%1] %2").arg(key, button->orgTitle());
                    break;
                }
            }
            button->setText(text);
        }
    }
}

// Walks the command table rather than the buttons, so both rows are updated, the hidden one
// included, and commands without a button are skipped.
void MivAcionBarViewController::onActionsStateChanged()
{
    for (const Command& c : commands()) {
        if (MivActionButton* found = button(QString::fromLatin1(c.action)))
            found->setEnabled(commandEnabled(QString::fromLatin1(c.action)));
    }
}

MivFilesViewController* MivAcionBarViewController::activePanel() const
{
    return m_window ? m_window->activePanel() : nullptr;
}

// The common first step of the commands: the normal row comes back and editing in the active panel
// is aborted before the command touches the selection. The result is null when there is no window
// or no active panel, and commands that need a panel must check it.
MivFilesViewController* MivAcionBarViewController::prepareAction()
{
    switchToNormalView();
    MivFilesViewController* panel = activePanel();
    if (panel)
        panel->abortEditing();
    return panel;
}

void MivAcionBarViewController::runCommand(const QString& action)
{
    // A command that is not possible now does nothing, whichever control
    // asked (a key of a disabled menu item never reaches here). "Now" is
    // the cursor's row at this moment, not the one the state last heard of.
    Holder::sharedInstance().bringUpToDate();
    // This check must follow bringUpToDate(), or it would judge the previous selection. A refused
    // command still puts the normal row back.
    if (!commandEnabled(action)) {
        switchToNormalView();
        return;
    }
    // Filled once, on the first enabled command. A new command needs an entry here as well as in
    // commands(); with only the table entry its button would just switch the rows back.
    static const QHash<QString, void (MivAcionBarViewController::*)()> actions = {
        {QStringLiteral("viewFile:"), &MivAcionBarViewController::viewFile},
        {QStringLiteral("editFile:"), &MivAcionBarViewController::editFile},
        {QStringLiteral("copyFile:"), &MivAcionBarViewController::copyFile},
        {QStringLiteral("moveFile:"), &MivAcionBarViewController::moveFile},
        {QStringLiteral("createSymlink:"), &MivAcionBarViewController::createSymlink},
        {QStringLiteral("mkDir:"), &MivAcionBarViewController::mkDir},
        {QStringLiteral("createNewFile:"), &MivAcionBarViewController::createNewFile},
        {QStringLiteral("rename:"), &MivAcionBarViewController::rename},
        {QStringLiteral("deleteFile:"), &MivAcionBarViewController::deleteFile},
        {QStringLiteral("moveToTrash:"), &MivAcionBarViewController::moveToTrash},
        {QStringLiteral("compress:"), &MivAcionBarViewController::compress},
        {QStringLiteral("uncompress:"), &MivAcionBarViewController::uncompress},
        {QStringLiteral("compressHere:"), &MivAcionBarViewController::compressHere},
        {QStringLiteral("uncompressHere:"), &MivAcionBarViewController::uncompressHere},
    };
    if (const auto it = actions.constFind(action); it != actions.cend())
        (this->*(*it))();
    else
        switchToNormalView();
}

// --- Commands of the window ---

void MivAcionBarViewController::viewFile()
{
    // The panel is not needed here, because openFileFor is given only the operation; the call is
    // made for its effect on the row and the editing.
    prepareAction();
    if (m_window)
        m_window->openFileFor(MivFileDataOpener::kOperationOpen);
}

void MivAcionBarViewController::editFile()
{
    prepareAction();
    if (m_window)
        m_window->openFileFor(MivFileDataOpener::kOperationEdit);
}

void MivAcionBarViewController::copyFile()
{
    prepareAction();
    // The true asks for the opposite panel as the target; this overload works on the active
    // panel's selection.
    if (m_window)
        m_window->performFileOperation(MivOperationsController::Copy, true);
}

void MivAcionBarViewController::moveFile()
{
    prepareAction();
    if (m_window)
        m_window->performFileOperation(MivOperationsController::Move, true);
}

void MivAcionBarViewController::createSymlink()
{
    prepareAction();
    if (m_window)
        m_window->performFileOperation(MivOperationsController::SymLink, true);
}

// Packing and unpacking: toward the other panel, or in the panel's own folder.
void MivAcionBarViewController::compress()
{
    // Unlike copying, packing names its source panel, so nothing happens when there is no active
    // one. The final argument is the only difference from compressHere.
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Compress, panel, true);
}

void MivAcionBarViewController::uncompress()
{
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Decompress, panel, true);
}

void MivAcionBarViewController::compressHere()
{
    // False keeps the result in the panel's own folder instead of sending it to the opposite one.
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Compress, panel, false);
}

void MivAcionBarViewController::uncompressHere()
{
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Decompress, panel, false);
}

// --- New folder and new file ---

void MivAcionBarViewController::mkDir() { askForNewItem(NewItem::Folder); }

void MivAcionBarViewController::createNewFile() { askForNewItem(NewItem::File); }

// Needs only a panel, not the window: the panel does the renaming itself.
void MivAcionBarViewController::rename()
{
    if (MivFilesViewController* panel = prepareAction())
        panel->renameSelection();
}

// Asks for the name in a sheet and returns at once; the work goes on in makeNewItem when the
// answer comes. Only a folder gets a suggested name, so for a file the input box starts empty.
void MivAcionBarViewController::askForNewItem(NewItem kind)
{
    MivFilesViewController* panel = prepareAction();
    if (!panel || !m_window)
        return;
    QString preset;
    if (kind == NewItem::Folder) {
        // The current item's name; for the ".." row the folder it leads to.
        const MivFileDataPtr current = panel->selectedFile();
        if (const auto* up = dynamic_cast<const MivUpFolderData*>(current.get()))
            preset = nameOf(up->wrapped());
        else
            preset = nameOf(current);
    }
    const bool folder = kind == NewItem::Folder;
    MivAlert* alert = MivAlertUtils::makeOKCancelAlertWithMessage(
        folder ? tr("Create new folder") : tr("Create new file"),
        folder ? tr("Enter name of new folder in the input box") : tr("Enter name of new file in the input box"),
        preset.isNull() ? QString(QLatin1String("")) : preset);
    // The sheet can outlast both the bar and the panel, so its callback holds neither alive and
    // checks both before use.
    QPointer<MivAcionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    const QString action = folder ? QStringLiteral("mkDir:") : QStringLiteral("createNewFile:");
    alert->beginSheetModalForWindow(window(), [self, alert, weakPanel, kind, action](int answer) {
        // The typed name is read from the alert before the alert is given up for deletion.
        const QString name = MivAlertUtils::inputStringOf(alert);
        alert->deleteLater();
        if (!self)
            return;
        const auto panel = weakPanel.lock();
        // A panel that closed while the sheet was open counts as a refusal. commandFinished goes
        // out all the same, so that a listener is not left waiting.
        if (!isYes(answer) || !panel) {
            Q_EMIT self->commandFinished(action);
            return;
        }
        self->makeNewItem(kind, panel, name);
    });
}

// Creates the item on the worker and finishes on the main thread. The folder is fixed at the
// start, so the item lands where the question was answered even if the panel moves on meanwhile.
void MivAcionBarViewController::makeNewItem(NewItem kind, const std::shared_ptr<MivFilesViewController>& panel,
                                            const QString& name)
{
    const MivFileDataPtr folder = panel->context();
    const QString action = kind == NewItem::Folder ? QStringLiteral("mkDir:") : QStringLiteral("createNewFile:");
    if (!folder) {
        Q_EMIT commandFinished(action);
        return;
    }
    // Paired with the call that passes false in the continuation; the same folder is passed both
    // times because the panel's own context may have changed in between.
    panel->setFSNotifyDisabled(true, folder);
    // The result and the error are shared by the two lambdas: the worker fills them, and the
    // continuation, posted only after the work has ended, reads them. The worker lambda touches
    // neither the bar nor the panel.
    auto made = std::make_shared<MivFileDataPtr>();
    auto error = std::make_shared<plat::Error>();
    QPointer<MivAcionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel;
    runOnWorker(
        [kind, name, folder, made, error] {
            *made = kind == NewItem::Folder ? MivFileManager::makeFolderWithName(name, folder, error.get())
                                            : MivFileManager::makeFileWithName(name, folder, error.get());
        },
        [self, weakPanel, folder, made, error, kind, action] {
            const auto panel = weakPanel.lock();
            // With the panel gone there is nobody to lift the pause through, so the folder is
            // unblocked directly.
            if (panel)
                panel->setFSNotifyDisabled(false, folder);
            else
                folder->setBlocked(false);
            // The service's own alert, shown without holding up the window.
            MivErrorPresenter::presentAsyncError(*error, false);
            const MivFileDataPtr context = panel ? panel->context() : nullptr;
            // The panel may show another folder by now, and its list must not be refreshed with an
            // item from elsewhere. The same folder can also be held by a different object, hence
            // isEqual after the pointer comparison.
            const bool stillThere = context && (context == folder || context->isEqual(folder.get()));
            // stillThere can be true only with a live panel, so the panel needs no further test. A
            // new local file is also opened for editing; a new folder is only selected.
            if (*made && stillThere) {
                panel->refreshWithSelectionOfContext(*made);
                if (kind == NewItem::File && (*made)->isLocalFile() && self && self->m_window)
                    self->m_window->openFile(*made, MivFileDataOpener::kOperationEdit);
            }
            if (self)
                Q_EMIT self->commandFinished(action);
        });
}

// --- Delete and trash ---

namespace {

// The names a question lists: at most six, one a line.
QString namesForQuestion(const QList<MivFileDataPtr>& items)
{
    // With eight items this gives six lines and then "..."; with exactly six there are no dots.
    // The full number stands in the question's headline.
    QString names;
    for (qsizetype i = 0; i < items.size() && i < 6; ++i)
        names += nameOf(items.at(i)) + QLatin1Char('\n');
    if (items.size() > 6)
        names += QStringLiteral("...");
    return names;
}

} // namespace

QString MivAcionBarViewController::deleteQuestionInfo(const QList<MivFileDataPtr>& items)
{
    return tr("Selected files: \n%1\n will be deleted permanently if you choose YES.").arg(namesForQuestion(items));
}

QString MivAcionBarViewController::trashQuestionInfo(const QList<MivFileDataPtr>& items)
{
    return tr("Selected files: \n%1\n will be moved to the trash if you choose YES.").arg(namesForQuestion(items));
}

// Shared by moveToTrash() and by deleteFile(), which uses it when the removal itself ends in the
// trash.
MivAlert* MivAcionBarViewController::makeTrashQuestion(const QList<MivFileDataPtr>& items)
{
    return MivAlertUtils::makeYesNoAlertWithMessage(
        tr("Do you really want to move the %1 selected files/directories to the trash ?").arg(items.size()),
        trashQuestionInfo(items), QString());
}

// With the trash switched on and possible for the selection, and its command built, the whole job
// goes to moveToTrash(), which asks its own question. In the other cases the items go to
// removeItems(), after a question unless the settings turn it off. Missing settings mean no trash
// and a question.
void MivAcionBarViewController::deleteFile()
{
    const auto context = MivContext::context();
    const bool toTrash = context && context->useTrash() && Holder::sharedInstance().moveToTrashEnabled();
    if (toTrash && MivCommandAvailability::isBuilt("moveToTrash:")) {
        moveToTrash();
        return;
    }
    MivFilesViewController* panel = prepareAction();
    if (!panel || !m_window)
        return;
    // The items the question names are the ones removed, whatever the
    // selection is when the answer comes.
    const QList<MivFileDataPtr> items = panel->selectedContext();
    // Checked before any question, so the user is not asked about a selection that cannot be
    // worked on.
    if (!MivFileManager::checkContextForOperation(items))
        return;
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    if (context && !context->confirmDelete()) {
        removeItems(panel->shared_from_this(), items);
        return;
    }
    // With the trash on, a local item's removal moves it to the trash (the
    // item's own rule) until the trash operation runs through the engine:
    // the question says what will happen.
    MivAlert* alert = toTrash
                          ? makeTrashQuestion(items)
                          : MivAlertUtils::makeYesNoAlertWithMessage(
                              tr("Do you really want to delete the %1 selected files/directories ?").arg(items.size()),
                              deleteQuestionInfo(items), QString());
    QPointer<MivAcionBarViewController> self(this);
    // The item list is captured by value and keeps the items alive while the sheet is open.
    alert->beginSheetModalForWindow(window(), [self, alert, weakPanel, items](int answer) {
        alert->deleteLater();
        if (!self)
            return;
        const auto panel = weakPanel.lock();
        if (!isYes(answer) || !panel) {
            Q_EMIT self->commandFinished(QStringLiteral("deleteFile:"));
            return;
        }
        self->removeItems(panel, items);
    });
}

// Removes on the worker while the folder's notices are paused. The folder may be null here, which
// is why the continuation tests it before each direct use.
void MivAcionBarViewController::removeItems(const std::shared_ptr<MivFilesViewController>& panel,
                                            const QList<MivFileDataPtr>& items)
{
    const MivFileDataPtr folder = panel->context();
    panel->setFSNotifyDisabled(true, folder);
    QPointer<MivAcionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel;
    runOnWorker([items] { MivFileManager::removeFiles(items); },
                [self, weakPanel, folder] {
                    const auto panel = weakPanel.lock();
                    if (panel) {
                        panel->setFSNotifyDisabled(false, folder);
                        const MivFileDataPtr context = panel->context();
                        // The list is reloaded only if the panel still shows the folder the items
                        // were removed from; otherwise there is nothing of it on screen.
                        if (context && folder && (context == folder || context->isEqual(folder.get())))
                            panel->refreshPanel(true);
                    } else if (folder) {
                        folder->setBlocked(false);
                    }
                    if (self)
                        Q_EMIT self->commandFinished(QStringLiteral("deleteFile:"));
                });
}

// Takes the selection before asking, so a later change of selection does not alter what is moved.
// Without settings the question is asked.
void MivAcionBarViewController::moveToTrash()
{
    MivFilesViewController* panel = prepareAction();
    if (!panel || !m_window)
        return;
    const QList<MivFileDataPtr> items = panel->selectedContext();
    if (!MivFileManager::checkContextForOperation(items))
        return;
    const auto context = MivContext::context();
    if (context && !context->confirmDelete()) {
        trashItems(panel->shared_from_this(), items);
        return;
    }
    MivAlert* alert = makeTrashQuestion(items);
    QPointer<MivAcionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    alert->beginSheetModalForWindow(window(), [self, alert, weakPanel, items](int answer) {
        alert->deleteLater();
        const auto panel = weakPanel.lock();
        // Here the signal goes out for a yes and a no alike, and after trashItems() has returned.
        if (self && panel && isYes(answer))
            self->trashItems(panel, items);
        if (self)
            Q_EMIT self->commandFinished(QStringLiteral("moveToTrash:"));
    });
}

// Runs through the window's operation on the calling thread, not through the bar's worker. The
// window is tested again because the sheet may have been open for a while.
void MivAcionBarViewController::trashItems(const std::shared_ptr<MivFilesViewController>& panel,
                                           const QList<MivFileDataPtr>& items)
{
    if (!m_window)
        return;
    // The operation takes the items the question was about.
    const MivFileDataPtr folder = panel->context();
    panel->setFSNotifyDisabled(true, folder);
    // The folder stands as both destination and source context and the panel as both ends, since
    // the trash is not a panel's folder.
    m_window->performFileOperation(MivOperationsController::MoveToTrash, items, folder, folder, false,
                                   m_window->refreshDelegate(), nullptr, QString(), true, panel.get(), panel.get());
    panel->setFSNotifyDisabled(false, folder);
    const MivFileDataPtr context = panel->context();
    if (context && folder && (context == folder || context->isEqual(folder.get())))
        panel->refreshPanel(true);
}

// Runs work on the serial queue and then on the main thread. A standard exception is logged and
// goes no further, so then has to judge the outcome from the data: after a throw in makeNewItem,
// made is still null and nothing gets selected.
void MivAcionBarViewController::runOnWorker(std::function<void()> work, std::function<void()> then)
{
    // The continuation reaches the GUI thread however the work ends.
    m_worker->async([work = std::move(work), then = std::move(then)] {
        // The destructor posts the continuation, and as next is declared before the try block,
        // that happens after the work and after any logging. The captured then is const inside
        // this lambda, so next gets a copy and moves that one on.
        struct Continue
        {
            std::function<void()> then;
            ~Continue() { MivExec::runAsyncOnMainThread(std::move(then)); }
        } next{then};
        try {
            work();
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("File command failed: %1").arg(QString::fromUtf8(e.what())));
        }
    });
}
