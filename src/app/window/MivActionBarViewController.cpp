/*
 * Offers the file commands as two rows of buttons, one visible at a time, with Shift choosing
 * between them through followModifiers. A static table describes the commands, and the buttons,
 * their captions and their enabled states are worked out from it together with the menu and the
 * shared status holder. runCommand is the one gate: it refreshes the state, tests the command and
 * calls the method mapped to its name. Window operations are handed on directly, while new items
 * and removals go through an optional sheet, a serial queue and a continuation on the main thread
 * that finds the panel again by weak pointer.
 */
#include "app/window/MivActionBarViewController.h"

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
#include "platform/NotificationBus.h"
#include "platform/SerialQueue.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStackedLayout>

namespace {

using Holder = MivActionStatusHolder;

constexpr int kFirstButton = MivAlert::kFirstButtonReturn;

// Two values mean yes, the first-button code of the alert and a plain 1; everything else is a
// refusal.
bool isYes(int answer) { return answer == kFirstButton || answer == 1; }

// The rows of the bar; the second shows while Shift is held.
const char* const kNormalRow[] = {"viewFile:", "editFile:", "copyFile:", "moveFile:", "mkDir:", "deleteFile:"};
// The constructor looks these names up in commands() and uses the result unchecked, so a name
// added to a row needs its table entry too.
const char* const kAlternativeRow[] = {
    "createNewFile:", "rename:", "moveToTrash:", "createSymlink:", "compress:", "uncompress:"};

// Spares the callers a null test: for a missing item the name is simply a null string.
QString nameOf(const MivFileDataPtr& item) { return item ? item->name() : QString(); }

} // namespace

// One entry per command. Its name is reused as the button's object name, as the key in runCommand
// and in the check for built commands; its tag has to match the data of the menu item that carries
// the shortcut. "compressHere:" and "uncompressHere:" have entries without a place in the rows, so
// they can be run by name but have no button.
const QList<MivActionBarViewController::Command>& MivActionBarViewController::commands()
{
    // A function-level static is created on first use and then stays, so pointers from command()
    // hold for the rest of the run. The titles are only marked for translation here; tr() is
    // applied when the button is made.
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

// A plain search for the exact name, with its colon; an unknown name gives null. The entry stays
// the table's property.
const MivActionBarViewController::Command* MivActionBarViewController::command(const QString& action)
{
    for (const Command& c : commands()) {
        if (action == QLatin1String(c.action))
            return &c;
    }
    return nullptr;
}

// Three conditions in a fixed order: the name is known, the command is built, and the holder
// allows it for the present state. The first protects the use of c in the third, which calls the
// holder's getter through the stored member pointer.
bool MivActionBarViewController::commandEnabled(const QString& action)
{
    const Command* c = command(action);
    return c && MivCommandAvailability::isBuilt(action) && (Holder::sharedInstance().*(c->enabled))();
}

// This widget and the alternative view become two pages of a layout that sits on the area. Jobs
// given to the serial worker do not overlap, so a removal started after a folder creation waits
// for it.
MivActionBarViewController::MivActionBarViewController(QWidget* area, MivWinController* window)
    : QWidget(area)
    , m_window(window)
    , m_rows(new QStackedLayout(area))
    , m_alternativeView(new QWidget(area))
    , m_worker(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.action-bar"))
{
    setObjectName(QStringLiteral("actionBarView"));
    // No separate widget is made for the normal row: the bar is that page, and the buttons of the
    // row are its direct children.
    m_normalView = this;
    m_alternativeView->setObjectName(QStringLiteral("alternativeView"));
    m_rows->addWidget(m_normalView);
    m_rows->addWidget(m_alternativeView);
    // The same loop builds either row from its list of names. The row's layout is created first,
    // as addButton fetches it from the row.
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
    // Between the notification and the posted main-thread call the bar can be deleted; the guarded
    // pointer then reads null and the call does nothing.
    QPointer<MivActionBarViewController> self(this);
    m_stateObserver = plat::NotificationBus::defaultBus().observe(Holder::kActionsStateChangedNotification, nullptr,
                                                                  [self](const plat::Notification&) {
                                                                      MivExec::runOnMainThreadAsync([self] {
                                                                          if (self)
                                                                              self->onActionsStateChanged();
                                                                      });
                                                                  });
    // Gives the new buttons their keys and states straight away, without waiting for the first
    // notification.
    refreshButtons();
    onActionsStateChanged();
}

MivActionBarViewController::~MivActionBarViewController() = default;

// Sets up what other methods rely on: the object name for button(), the tag for refreshButtons(),
// and a click that leads to runCommand() like any other request.
void MivActionBarViewController::addButton(QWidget* row, const Command& command)
{
    auto* button = new MivActionButton(tr(command.title), row);
    button->setObjectName(QString::fromLatin1(command.action));
    button->setProperty("tag", command.tag);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->layout()->addWidget(button);
    // Copied for the lambda, which lives as long as the connection. The connection ends with the
    // bar, because this is its context object.
    const QString action = QString::fromLatin1(command.action);
    connect(button, &QPushButton::clicked, this, [this, action] { runCommand(action); });
}

// The normal row is searched before the alternative one, and only direct children count. Null
// means that the command has no button, which is regular for the two "Here" commands.
MivActionButton* MivActionBarViewController::button(const QString& action) const
{
    for (QWidget* row : {m_normalView, m_alternativeView}) {
        if (auto* found = row->findChild<MivActionButton*>(action, Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

bool MivActionBarViewController::alternativeShown() const { return m_rows->currentWidget() == m_alternativeView; }

void MivActionBarViewController::showAlternativeView() { m_rows->setCurrentWidget(m_alternativeView); }

void MivActionBarViewController::switchToNormalView() { m_rows->setCurrentWidget(m_normalView); }

// Only Shift matters: Shift with Alt also shows the alternative row, and any state without Shift
// brings the normal one back. Calling it again with the same modifiers just selects the page that
// is already current.
void MivActionBarViewController::followModifiers(Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ShiftModifier))
        showAlternativeView();
    else
        switchToNormalView();
}

// Relies on the position in the menu bar: index 1, the second top-level entry, must be the menu
// with the file commands. A missing window or a shorter menu bar gives null, and the captions then
// go without keys.
QMenu* MivActionBarViewController::fileCommandsMenu() const
{
    if (!m_window || !m_window->window())
        return nullptr;
    const QList<QAction*> top = m_window->window()->menuBar()->actions();
    return top.size() > 1 ? top.at(1)->menu() : nullptr;
}

QString MivActionBarViewController::keyText(const QKeySequence& key)
{
    if (key.isEmpty())
        return QString();
    // As the menus show it: "Shift+F4", not the platform's glyphs.
    return MivUtils::userString(key);
}

// Captions follow the menu's present shortcuts, not the keys in commands(), so this has to be
// called again after a shortcut has been changed. Both rows are handled, whichever is shown.
void MivActionBarViewController::refreshButtons()
{
    QMenu* menu = fileCommandsMenu();
    for (QWidget* row : {m_normalView, m_alternativeView}) {
        for (MivActionButton* button : row->findChildren<MivActionButton*>(Qt::FindDirectChildrenOnly)) {
            if (button->text().isEmpty() && button->orgTitle().isEmpty())
                continue;
            // The bare title is stored once and each caption starts from it. Otherwise a second
            // call would turn "[F4] Edit" into "[F4] [F4] Edit".
            if (button->orgTitle().isEmpty())
                button->setOrgTitle(button->text());
            QString text = button->orgTitle();
            const int tag = button->property("tag").toInt();
            if (menu) {
                for (const QAction* item : menu->actions()) {
                    // Separators and items with another tag are skipped; an item whose data is
                    // unset reads as 0 and so matches no command.
                    if (item->isSeparator() || item->data().toInt() != tag)
                        continue;
                    const QString key = keyText(item->shortcut());
                    // For "Rename" with Shift+F6 the caption becomes "[Shift+F6] Rename"; without
                    // a shortcut the title stays bare. Passing both values to one arg() call keeps
                    // text inside the key from being read as a placeholder.
                    if (!key.isEmpty())
                        text = QStringLiteral("[%1] %2").arg(key, button->orgTitle());
                    break;
                }
            }
            button->setText(text);
        }
    }
}

// Goes through the commands and looks up a button for each, passing over those that have none. The
// hidden row is updated too, so it is right when Shift brings it up.
void MivActionBarViewController::onActionsStateChanged()
{
    for (const Command& c : commands()) {
        if (MivActionButton* found = button(QString::fromLatin1(c.action)))
            found->setEnabled(commandEnabled(QString::fromLatin1(c.action)));
    }
}

MivFilesViewController* MivActionBarViewController::activePanel() const
{
    return m_window ? m_window->activePanel() : nullptr;
}

// Called at the start of a command, before the selection is read: it returns to the normal row and
// aborts editing in the active panel. It answers null without a window or panel, and the caller
// decides whether it can go on.
MivFilesViewController* MivActionBarViewController::prepareAction()
{
    switchToNormalView();
    MivFilesViewController* panel = activePanel();
    if (panel)
        panel->abortEditing();
    return panel;
}

void MivActionBarViewController::runCommand(const QString& action)
{
    // A command that is not possible now does nothing, whichever control
    // asked (a key of a disabled menu item never reaches here). "Now" is
    // the cursor's row at this moment, not the one the state last heard of.
    Holder::sharedInstance().bringUpToDate();
    // Stands after the refresh so that the test sees the present row. When the command is refused,
    // the bar still goes back to its normal row.
    if (!commandEnabled(action)) {
        switchToNormalView();
        return;
    }
    // Maps names to methods and is built on first use. It must be kept in step with commands(): an
    // enabled command without an entry here ends in the else branch and only switches the row.
    static const QHash<QString, void (MivActionBarViewController::*)()> actions = {
        {QStringLiteral("viewFile:"), &MivActionBarViewController::viewFile},
        {QStringLiteral("editFile:"), &MivActionBarViewController::editFile},
        {QStringLiteral("copyFile:"), &MivActionBarViewController::copyFile},
        {QStringLiteral("moveFile:"), &MivActionBarViewController::moveFile},
        {QStringLiteral("createSymlink:"), &MivActionBarViewController::createSymlink},
        {QStringLiteral("mkDir:"), &MivActionBarViewController::mkDir},
        {QStringLiteral("createNewFile:"), &MivActionBarViewController::createNewFile},
        {QStringLiteral("rename:"), &MivActionBarViewController::rename},
        {QStringLiteral("deleteFile:"), &MivActionBarViewController::deleteFile},
        {QStringLiteral("moveToTrash:"), &MivActionBarViewController::moveToTrash},
        {QStringLiteral("compress:"), &MivActionBarViewController::compress},
        {QStringLiteral("uncompress:"), &MivActionBarViewController::uncompress},
        {QStringLiteral("compressHere:"), &MivActionBarViewController::compressHere},
        {QStringLiteral("uncompressHere:"), &MivActionBarViewController::uncompressHere},
    };
    if (const auto it = actions.constFind(action); it != actions.cend())
        (this->*(*it))();
    else
        switchToNormalView();
}

// --- Commands of the window ---

void MivActionBarViewController::viewFile()
{
    // The returned panel is ignored, since the window is told only which operation to open for;
    // what counts here is the row and the ended editing.
    prepareAction();
    if (m_window)
        m_window->openFileFor(MivFileDataOpener::kOperationOpen);
}

void MivActionBarViewController::editFile()
{
    prepareAction();
    if (m_window)
        m_window->openFileFor(MivFileDataOpener::kOperationEdit);
}

void MivActionBarViewController::copyFile()
{
    prepareAction();
    // True means toward the opposite panel. The window takes the source from the active panel, so
    // no panel is passed.
    if (m_window)
        m_window->performFileOperation(MivOperationsController::Copy, true);
}

void MivActionBarViewController::moveFile()
{
    prepareAction();
    if (m_window)
        m_window->performFileOperation(MivOperationsController::Move, true);
}

void MivActionBarViewController::createSymlink()
{
    prepareAction();
    if (m_window)
        m_window->performFileOperation(MivOperationsController::SymLink, true);
}

// Packing and unpacking: toward the other panel, or in the panel's own folder.
void MivActionBarViewController::compress()
{
    // The source panel is passed on explicitly, so both it and the window must exist. True sends
    // the archive to the opposite panel.
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Compress, panel, true);
}

void MivActionBarViewController::uncompress()
{
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Decompress, panel, true);
}

void MivActionBarViewController::compressHere()
{
    // The same call as compress() but for the last argument: false leaves the archive in the
    // panel's own folder.
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Compress, panel, false);
}

void MivActionBarViewController::uncompressHere()
{
    if (MivFilesViewController* panel = prepareAction(); panel && m_window)
        m_window->performFileOperation(MivOperationsController::Decompress, panel, false);
}

// --- New folder and new file ---

void MivActionBarViewController::mkDir() { askForNewItem(NewItem::Folder); }

void MivActionBarViewController::createNewFile() { askForNewItem(NewItem::File); }

// Handled by the panel alone, so the window is not tested.
void MivActionBarViewController::rename()
{
    if (MivFilesViewController* panel = prepareAction())
        panel->renameSelection();
}

// Shows the question and returns before it is answered; makeNewItem continues from the callback.
// The current item's name is suggested for a folder, while a new file starts with an empty box.
void MivActionBarViewController::askForNewItem(NewItem kind)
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
    // Weak references, because the bar or the panel can go away while the sheet is open and the
    // callback must not keep either alive.
    QPointer<MivActionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    const QString action = folder ? QStringLiteral("mkDir:") : QStringLiteral("createNewFile:");
    alert->beginSheetModalForWindow(window(), [self, alert, weakPanel, kind, action](int answer) {
        // Fetches the input while the alert is still in use, ahead of the request to delete it.
        const QString name = MivAlertUtils::inputStringOf(alert);
        alert->deleteLater();
        if (!self)
            return;
        const auto panel = weakPanel.lock();
        // A refusal and a vanished panel end the same way: nothing is created, and commandFinished
        // tells listeners that the command is over.
        if (!isYes(answer) || !panel) {
            Q_EMIT self->commandFinished(action);
            return;
        }
        self->makeNewItem(kind, panel, name);
    });
}

// The slow part runs on the worker, the rest on the main thread. The target folder is taken once
// at the start and used to the end, whatever the panel shows later; a panel without a folder
// finishes the command at once.
void MivActionBarViewController::makeNewItem(NewItem kind, const std::shared_ptr<MivFilesViewController>& panel,
                                            const QString& name)
{
    const MivFileDataPtr folder = panel->context();
    const QString action = kind == NewItem::Folder ? QStringLiteral("mkDir:") : QStringLiteral("createNewFile:");
    if (!folder) {
        Q_EMIT commandFinished(action);
        return;
    }
    // Has to be undone in the continuation for this very folder, so the folder is captured instead
    // of being asked of the panel again.
    panel->setFSNotifyDisabled(true, folder);
    // Holders that outlive this method: the worker writes the new item and the error into them,
    // and the continuation reads them afterwards. As it is posted after the work, the two do not
    // touch them at the same time.
    auto made = std::make_shared<MivFileDataPtr>();
    auto error = std::make_shared<plat::Error>();
    QPointer<MivActionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel;
    runOnWorker(
        [kind, name, folder, made, error] {
            *made = kind == NewItem::Folder ? MivFileManager::makeFolderWithName(name, folder, error.get())
                                            : MivFileManager::makeFileWithName(name, folder, error.get());
        },
        [self, weakPanel, folder, made, error, kind, action] {
            const auto panel = weakPanel.lock();
            // Normally the panel lifts its own pause; if it has been closed, the block is taken
            // off the folder itself.
            if (panel)
                panel->setFSNotifyDisabled(false, folder);
            else
                folder->setBlocked(false);
            // The service's own alert, shown without holding up the window.
            MivErrorPresenter::presentAsyncError(*error, false);
            const MivFileDataPtr context = panel ? panel->context() : nullptr;
            // The user may have gone to another folder during the work. Two objects can stand for
            // one folder, so isEqual is asked when the pointers differ.
            const bool stillThere = context && (context == folder || context->isEqual(folder.get()));
            // Selecting needs both a created item and the panel still in that folder; the second
            // implies a live panel. Only a local new file goes on to the editor, and only while
            // the bar and its window exist.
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
    // Seven items give six names and a closing "..." on its own line, six items give the names
    // alone, and an empty list gives an empty text.
    QString names;
    for (qsizetype i = 0; i < items.size() && i < 6; ++i)
        names += nameOf(items.at(i)) + QLatin1Char('\n');
    if (items.size() > 6)
        names += QStringLiteral("...");
    return names;
}

} // namespace

QString MivActionBarViewController::deleteQuestionInfo(const QList<MivFileDataPtr>& items)
{
    return tr("Selected files: \n%1\n will be deleted permanently if you choose YES.").arg(namesForQuestion(items));
}

QString MivActionBarViewController::trashQuestionInfo(const QList<MivFileDataPtr>& items)
{
    return tr("Selected files: \n%1\n will be moved to the trash if you choose YES.").arg(namesForQuestion(items));
}

// Used for the trash command and also by deleteFile() when removing an item will put it in the
// trash. The headline carries the full count, which the list of names may cut short.
MivAlert* MivActionBarViewController::makeTrashQuestion(const QList<MivFileDataPtr>& items)
{
    return MivAlertUtils::makeYesNoAlertWithMessage(
        tr("Do you really want to move the %1 selected files/directories to the trash ?").arg(items.size()),
        trashQuestionInfo(items), QString());
}

// Chooses between two routes. If the settings ask for the trash, the selection allows it and the
// command is built, moveToTrash() takes over with its own question. Otherwise removeItems() does
// the work, after a question unless confirmation is off; without settings the question is always
// put.
void MivActionBarViewController::deleteFile()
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
    // Comes ahead of the confirmation, so a selection that fails the check ends the command
    // without a sheet.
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
    QPointer<MivActionBarViewController> self(this);
    // The copied list holds the items until the answer, and the panel is looked up again through
    // its weak pointer.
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

// Works on the list it is given and does not read the selection again. The pause on the folder is
// set here and lifted in the continuation, which allows for a null folder and for a panel closed
// meanwhile.
void MivActionBarViewController::removeItems(const std::shared_ptr<MivFilesViewController>& panel,
                                            const QList<MivFileDataPtr>& items)
{
    const MivFileDataPtr folder = panel->context();
    panel->setFSNotifyDisabled(true, folder);
    QPointer<MivActionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel;
    runOnWorker([items] { MivFileManager::removeFiles(items); },
                [self, weakPanel, folder] {
                    const auto panel = weakPanel.lock();
                    if (panel) {
                        panel->setFSNotifyDisabled(false, folder);
                        const MivFileDataPtr context = panel->context();
                        // Refreshes only a panel that still stands in the folder of the removed
                        // items, so a user who has moved on keeps the present list undisturbed.
                        if (context && folder && (context == folder || context->isEqual(folder.get())))
                            panel->refreshPanel(true);
                    } else if (folder) {
                        folder->setBlocked(false);
                    }
                    if (self)
                        Q_EMIT self->commandFinished(QStringLiteral("deleteFile:"));
                });
}

// The selection is fixed before the sheet opens, and the answer applies to that list. With
// confirmation turned off the items go to trashItems() at once.
void MivActionBarViewController::moveToTrash()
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
    QPointer<MivActionBarViewController> self(this);
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    alert->beginSheetModalForWindow(window(), [self, alert, weakPanel, items](int answer) {
        alert->deleteLater();
        const auto panel = weakPanel.lock();
        // All three must hold before anything moves: the bar, the panel and a yes. The signal that
        // follows needs only the bar.
        if (self && panel && isYes(answer))
            self->trashItems(panel, items);
        if (self)
            Q_EMIT self->commandFinished(QStringLiteral("moveToTrash:"));
    });
}

// Uses the window's file operation instead of the bar's own worker, and tests the window first
// because time may have passed since the question.
void MivActionBarViewController::trashItems(const std::shared_ptr<MivFilesViewController>& panel,
                                           const QList<MivFileDataPtr>& items)
{
    if (!m_window)
        return;
    // The operation takes the items the question was about.
    const MivFileDataPtr folder = panel->context();
    panel->setFSNotifyDisabled(true, folder);
    // There is no second panel in a move to the trash, so the same folder and the same panel fill
    // both the source and the destination arguments.
    m_window->performFileOperation(MivOperationsController::MoveToTrash, items, folder, folder, false,
                                   m_window->refreshDelegate(), nullptr, QString(), true, panel.get(), panel.get());
    panel->setFSNotifyDisabled(false, folder);
    const MivFileDataPtr context = panel->context();
    if (context && folder && (context == folder || context->isEqual(folder.get())))
        panel->refreshPanel(true);
}

// Passes a job to the serial queue and its continuation to the main thread. A throw of a standard
// exception is logged and then still runs, so a continuation may not assume success: makeNewItem,
// for one, tests whether an item was made.
void MivActionBarViewController::runOnWorker(std::function<void()> work, std::function<void()> then)
{
    // The continuation reaches the GUI thread however the work ends.
    m_worker->async([work = std::move(work), then = std::move(then)] {
        // Posting from a destructor ties the continuation to leaving the scope. next is made
        // before the try block, so it goes last, after the work or the log entry. It holds its own
        // copy of then, the captured one being const here.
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
