/*
 * Builds the panel's context menu and its Open With submenu, runs the chosen commands and decides
 * which of them are enabled. A command's name travels as the action's object name: the builders
 * set it, runContextCommand() dispatches on it and processValidateMenuItem() looks it up. Extra
 * input, such as an application or a cloud path, travels in the action's data. Commands the panel
 * cannot do itself go to the main window, after this panel has been made its active one. The
 * application chooser and the Subversion plug-in found last are shared by all panels, each behind
 * its own lock.
 */
#include "app/panel/MivFilesViewController.h"

#include "FileData/IMivPlugin.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivUrlFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/plugins/MivSvnPlugin.h"
#include "app/settings/MivContext.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/views/MivClipboard.h"
#include "app/views/MivItemMenuEntries.h"
#include "app/window/IMivFileOperationContext.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivWinController.h"
#include "platform/Applications.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/Process.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

// Guards the chooser only while it is replaced or copied; openFileWithApp() calls its copy with
// the lock released.
plat::Mutex g_chooserLock;
MivFilesViewController::ApplicationChooser g_chooser MIV_GUARDED_BY(g_chooserLock);

// Held only to read or store the pointer, not while svnPlugin() searches the plug-ins.
plat::Mutex g_svnLock;
// Weak: the settings context owns its plug-ins.
std::weak_ptr<MivSvnPlugin> g_svnPlugin MIV_GUARDED_BY(g_svnLock);

std::shared_ptr<IMivFileOperationContext> mainWindow()
{
    // Null without a settings context or when no operation context is set, so callers test the
    // result. They also keep the shared pointer in a local for as long as they use the window.
    const auto settings = MivContext::context();
    return settings ? std::dynamic_pointer_cast<IMivFileOperationContext>(settings->fileOperationContext()) : nullptr;
}

bool isLocal(const MivFileDataPtr& item)
{
    return item && item->isLocalFile();
}

bool isParentRow(const MivFileDataPtr& item)
{
    // A null item counts as not being the parent row, so callers that need an item must test for
    // null as well.
    return item && item->isUpFolderData();
}

void addSeparatorIfNeeded(QMenu* menu)
{
    // Keeps a separator from becoming the first entry when nothing, such as a plug-in, has added
    // to the menu before.
    if (!menu->actions().isEmpty())
        menu->addSeparator();
}

QAction* addCommand(QMenu* menu, const QString& title, const char* command)
{
    QAction* item = menu->addAction(title);
    // The object name is the command's identity; the title is translated and cannot serve for
    // dispatch.
    item->setObjectName(QString::fromLatin1(command));
    return item;
}

QIcon applicationIcon(const QString& name)
{
    // An absolute path is loaded as an image file, while a plain name is looked up in the icon
    // theme. An empty name gives an empty icon.
    if (name.isEmpty())
        return QIcon();
    if (name.startsWith(u'/'))
        return QIcon(name);
    return QIcon::fromTheme(name);
}

// The applications folders an "Other ..." pick starts from: the system's
// first (where the desktop's applications are), then the user's.
QString pickApplication(QWidget* parent)
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QString start = user;
    // Takes the first existing folder that is not the user's own. If the list is the user's
    // folder, a missing one and /usr/share/applications, the dialog opens in the last; if no other
    // folder exists, it opens in the user's.
    for (const QString& folder : folders) {
        if (folder != user && QDir(folder).exists()) {
            start = folder;
            break;
        }
    }
    QFileDialog dialog(parent, QCoreApplication::translate("MivFilesViewController", "Choose Application"), start,
                       QCoreApplication::translate("MivFilesViewController", "Applications (*.desktop);;All files (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, true); // no new folders
    // The sidebar places set below only show in Qt's own dialog, not in the desktop's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QList<QUrl> places;
    for (const QString& folder : folders)
        places << QUrl::fromLocalFile(folder);
    dialog.setSidebarUrls(places);
    // Cancelling gives a null string, which openFileWithApp() takes as a request to do nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The local paths behind file URLs, for a program that is no desktop entry.
QStringList localPaths(const QStringList& urls)
{
    // Order and count are kept: each file: URL is replaced by its path, and an address with
    // another scheme passes through unchanged.
    QStringList paths;
    for (const QString& url : urls) {
        if (url.startsWith(QLatin1String("file:")))
            paths << plat::Path::fromFileUrl(url);
        else
            paths << url;
    }
    return paths;
}

// The panel's Subversion actions and the plug-in's methods they call.
const QHash<QString, QString>& svnMethods()
{
    // Keys are action names and values are the names given to performCommand(). They differ in
    // places: svnGetInfo: calls svnInfo:, and both svnUnlockFiles: and svnReleaseLock: call
    // svnUnlock:. The table is built once, on first use, and the same object is returned each
    // time, so iterators from separate calls can be compared.
    static const QHash<QString, QString> methods = {
        {QStringLiteral("svnShowLog:"), QStringLiteral("svnShowLog:")},
        {QStringLiteral("svnGetInfo:"), QStringLiteral("svnInfo:")},
        {QStringLiteral("svnCleanUp:"), QStringLiteral("svnCleanUp:")},
        {QStringLiteral("svnCheckout:"), QStringLiteral("svnCheckout:")},
        {QStringLiteral("svnRevert:"), QStringLiteral("svnRevert:")},
        {QStringLiteral("svnDelete:"), QStringLiteral("svnDelete:")},
        {QStringLiteral("svnUpdate:"), QStringLiteral("svnUpdate:")},
        {QStringLiteral("svnAddFiles:"), QStringLiteral("svnAddFiles:")},
        {QStringLiteral("svnCommitFiles:"), QStringLiteral("svnCommitFiles:")},
        {QStringLiteral("svnLockFiles:"), QStringLiteral("svnLockFiles:")},
        {QStringLiteral("svnUnlockFiles:"), QStringLiteral("svnUnlock:")},
        // The main menu's lock items.
        {QStringLiteral("svnGetLock:"), QStringLiteral("svnLockFiles:")},
        {QStringLiteral("svnReleaseLock:"), QStringLiteral("svnUnlock:")},
    };
    return methods;
}

} // namespace

// --- The views' requests ---

void MivFilesViewController::contextMenuRequested(QWidget* view, int row, const QPoint& at)
{
    // Set before the menu is built, so code that runs during building can already ask which row
    // was clicked.
    m_clickedViewIndex = row;
    auto* menu = new QMenu(view);
    // popup() returns at once, so the menu has to delete itself when it closes. An empty menu is
    // never shown and so never closes, which is why it is deleted by hand below.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menuNeedsUpdate(menu, row);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(at);
}

void MivFilesViewController::menuNeedsUpdate(QMenu* menu, int clickedRow)
{
    // Clearing comes before the row test, so a click outside the rows leaves an empty menu, and
    // contextMenuRequested() then shows nothing.
    menu->clear();
    if (clickedRow < 0)
        return;
    // The entries are built in a temporary menu and moved across one by one. Whatever still
    // belongs to the temporary menu is destroyed with it at the end of this method, so ownership
    // has to move along with each action.
    std::unique_ptr<QMenu> built(createContextMenuForRow(clickedRow));
    // actions() returns a copy of the list, so removing actions inside the loop does not disturb
    // the iteration.
    for (QAction* item : built->actions()) {
        built->removeAction(item);
        if (item->parent() == built.get())
            item->setParent(menu);
        // A submenu's action belongs to the submenu, so the check above does not move it; the
        // submenu itself needs a new parent. Its window flags are passed on because setParent()
        // without them would turn the popup into an embedded child widget.
        if (QMenu* submenu = item->menu(); submenu && submenu->parent() == built.get())
            submenu->setParent(menu, submenu->windowFlags());
        menu->addAction(item);
    }
}

// --- Building ---

QMenu* MivFilesViewController::createContextMenuForRow(int row)
{
    auto* menu = new QMenu(tr("Context"));
    // The handlers hold only a weak reference, so an open menu does not keep the panel alive.
    // Locking it on a click keeps the panel alive until the command has finished.
    std::weak_ptr<MivFilesViewController> weak = weak_from_this();
    auto command = [&](const QString& title, const char* name) {
        QAction* action = addCommand(menu, title, name);
        connect(action, &QAction::triggered, this, [weak, action] {
            if (auto panel = weak.lock())
                panel->runContextCommand(action->objectName(), action);
        });
        return action;
    };

    const auto settings = MivContext::context();
    const MivFileDataPtr ctx = context();
    const auto win = mainWindow();
    MivFilesViewController* other = win ? win->oppositePanelFor(this) : nullptr;
    const MivFileDataPtr otherCtx = other ? other->context() : nullptr;
    // A negative row, or a row without an object, falls back to the selected file. The item can
    // still be null after that, and the checks below allow for it.
    MivFileDataPtr item = row >= 0 ? m_arrayController->dataObjectAtIndex(row) : nullptr;
    if (!item)
        item = selectedFile();
    const QList<MivFileDataPtr> selection = selectedContext();

    // Plug-ins first: they add their own submenus.
    if (settings) {
        // Each plug-in gets the unfinished menu and this panel, and may add entries of its own.
        // What it adds decides whether the next group starts with a separator.
        for (const auto& plugin : settings->plugins())
            plugin->installContextMenu(menu, this);
    }

    // The cloud account's commands for an item in its folder: the local
    // folder of the desktop program, or the account's own items.
    if (item && !isParentRow(item)
        && (dynamic_cast<const MivLocalFileData*>(item.get()) || dynamic_cast<const MivDropboxFileData*>(item.get())))
        addCloudItems(menu, item);

    // Packing and unpacking in this panel's folder, between local folders:
    // the action bar's Pack Here and Unpack Here.
    if (isLocal(ctx) && isLocal(otherCtx) && (selection.size() > 1 || !isParentRow(selectedFile()))) {
        // The parent row alone offers nothing to pack, but two or more selected items do, wherever
        // the cursor is. Compress is listed in either case, while Uncompress appears only if the
        // selection holds an archive.
        addSeparatorIfNeeded(menu);
        command(tr("Compress ..."), "compressHere:")->setEnabled(MivCommandAvailability::isBuilt("compressHere:"));
        const bool archive = settings && settings->holdsArchive(selection);
        if (archive)
            command(tr("Uncompress ..."), "uncompressHere:")
                ->setEnabled(MivCommandAvailability::isBuilt("uncompressHere:"));
    }

    // Remote, virtual or no item.
    if (!item || !item->isLocalFile()) {
        // A lone parent row keeps only what has been added so far. With several items selected the
        // menu goes on, even if the click was on the parent row.
        if (selection.size() <= 1 && isParentRow(item))
            return menu;
        // The item's own entries: a network place's connection commands.
        MivItemMenuEntries::append(menu, item, this);
        // Deleting is offered only if there is a main window, it allows removal, and the panel
        // does not show the network root, whose rows are places rather than files.
        if (win && !dynamic_cast<const MivNetworkRootData*>(ctx.get()) && win->checkRemove()) {
            addSeparatorIfNeeded(menu);
            command(tr("Delete Selected ..."), "deleteFiles:");
        }
        if (dynamic_cast<const MivUrlFileData*>(otherCtx.get())) {
            addSeparatorIfNeeded(menu);
            command(tr("Copy URL to Clipboard ..."), "copyURLToClipboard:");
        }
        return menu;
    }

    // A local item.
    addSeparatorIfNeeded(menu);
    if (const auto* local = dynamic_cast<const MivLocalFileData*>(item.get()); local && local->filePackage())
        command(tr("Show content of package ..."), "showContentOfSelectedFile:");
    // addMenu() does not take ownership, so the submenu is parented here to be destroyed with the
    // menu. Null means there is no local item to open.
    if (QMenu* openWith = createOpenFileWithMenu(row)) {
        openWith->setParent(menu, openWith->windowFlags());
        menu->addMenu(openWith);
    }
    // The separator is added only together with the trash entry, so an item that cannot be trashed
    // does not leave two separators in a row.
    if (MivFileDataManager::checkMoveToTrash(item)) {
        menu->addSeparator();
        command(tr("Move to Trash"), "moveToTrashFiles:");
    }
    menu->addSeparator();
    command(tr("Show Info ..."), "showFinderInfo:");
    command(tr("Quick Preview ..."), "quickPreview:");
    command(tr("Reveal in File Manager ..."), "revealInFinder:");
    command(tr("Copy Selected Paths to Clipboard"), "copyPathToClipboard:");
    command(tr("Copy Selected Names to Clipboard"), "copyNameToClipboard:");
    command(tr("Share ..."), "shareSelectedFiles:");
    menu->addSeparator();
    addColorLabelMenuItems(menu);
    return menu;
}

void MivFilesViewController::addCloudItems(QMenu* menu, const MivFileDataPtr& item)
{
    const QString path = MivDropboxManagerV2::resolveDropboxPath(item);
    // A null path means the item has no place in the account, so no entries are added. An empty
    // path is different: it still gets View on Dropbox, but not the other commands. A file with a
    // path gets the share link, the view and its previous versions; a folder gets Share This
    // Folder in place of the versions.
    if (path.isNull())
        return;
    MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
    // Each command asks the account: without a link they would do nothing.
    const bool linked = manager.isLinked();
    // The account's own picture on the drive bar, at the menu's icon size.
    const QIcon cloud = QIcon::fromTheme(QStringLiteral("folder-remote"));
    // The member pointer names the manager's method, and the path travels in the action's data,
    // since the action is all the method receives. The click handler copies both pointers, because
    // the locals captured by reference here are gone by the time it runs.
    auto add = [&](const QString& title, const char* name, void (MivDropboxManagerV2::*command)(const QAction*)) {
        QAction* action = addCommand(menu, title, name);
        action->setIcon(cloud);
        action->setData(path);
        action->setEnabled(linked && MivCommandAvailability::isBuilt(name));
        // The action outlives the menu it was built in (the view's menu takes
        // it over), so it is its own connection's context.
        connect(action, &QAction::triggered, action,
                [action, command] { (MivDropboxManagerV2::dropBoxManager().*command)(action); });
    };
    addSeparatorIfNeeded(menu);
    if (!path.isEmpty())
        add(tr("Share Dropbox Link"), "createShareDropboxLink:", &MivDropboxManagerV2::createShareDropboxLink);
    add(tr("View on Dropbox"), "viewOnDropbox:", &MivDropboxManagerV2::viewOnDropbox);
    if (!path.isEmpty() && !item->isFolder())
        add(tr("View Previous Versions"), "viewPreviousVersions:", &MivDropboxManagerV2::viewPreviousVersions);
    if (!path.isEmpty() && item->isFolder())
        add(tr("Share This Folder"), "shareFolder:", &MivDropboxManagerV2::shareFolder);
}

QMenu* MivFilesViewController::createOpenFileWithMenu(int row)
{
    // Same fallback as in createContextMenuForRow(): -1 stands for the selected file. The returned
    // menu has no parent, so the caller must give it one or delete it.
    MivFileDataPtr item = row >= 0 ? m_arrayController->dataObjectAtIndex(row) : nullptr;
    if (!item)
        item = selectedFile();
    if (!item || !item->isLocalFile())
        return nullptr;

    auto* menu = new QMenu(tr("Open File With ..."));
    std::weak_ptr<MivFilesViewController> weak = weak_from_this();
    auto addItem = [&](const QString& title, const QString& application) {
        QAction* action = addCommand(menu, title, "openFileWithApp:");
        // The data is what openFileWithApp() will start: a desktop file's path, or the marker for
        // Other.
        action->setData(application);
        connect(action, &QAction::triggered, this, [weak, action] {
            if (auto panel = weak.lock())
                panel->openFileWithApp(action);
        });
        return action;
    };
    // The applications suit this one item's content type, yet the chosen one is given the whole
    // selection.
    const QList<plat::Applications::Info> applications = plat::Applications::forContentType(item->utiType());
    for (const plat::Applications::Info& application : applications)
        addItem(application.name, application.desktopFile)->setIcon(applicationIcon(application.iconName));
    // Without any known application the menu holds only Other, and a separator above it would
    // divide nothing.
    if (!applications.isEmpty())
        menu->addSeparator();
    addItem(tr("Other ..."), QString::fromLatin1(kOtherApplication));
    return menu;
}

void MivFilesViewController::showOpenFileWithAppMenu()
{
    // The -1 asks for the selected file instead of a clicked row.
    QMenu* menu = createOpenFileWithMenu(-1);
    if (!menu)
        return;
    QWidget* view = currentView();
    // Row rectangles are relative to the viewport, which a header or frame can shift from the
    // view's own origin, so the viewport does the mapping to the screen.
    auto* viewport = qobject_cast<QAbstractScrollArea*>(view) ? static_cast<QAbstractScrollArea*>(view)->viewport() : view;
    // Parented to the view so that it goes with it, keeping the window flags that make it a popup.
    menu->setParent(view, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect frame = frameRectForSelectedItem();
    // The menu opens at the lower left corner of the selected item, or at the viewport's top left
    // corner if the item's rectangle is not known.
    menu->popup(viewport->mapToGlobal(frame.isNull() ? QPoint() : frame.bottomLeft()));
}

void MivFilesViewController::showContextMenuForFocusedRow(QWidget* view)
{
    // The row comes from the selection rather than from a mouse position. With no row selected, no
    // menu opens.
    const int row = m_arrayController->selectionIndex();
    if (!view || row < 0)
        return;
    auto* area = qobject_cast<QAbstractScrollArea*>(view);
    QWidget* viewport = area ? area->viewport() : view;
    const QRect frame = frameRectForSelectedItem();
    contextMenuRequested(view, row, viewport->mapToGlobal(frame.isNull() ? QPoint() : frame.bottomLeft()));
}

QRect MivFilesViewController::frameRectForSelectedItem()
{
    // An empty rectangle tells the callers that the item has no known place: nothing is selected,
    // the view does not exist, or the view type is neither thumbnails nor list.
    const int row = m_arrayController->selectionIndex();
    if (row < 0)
        return QRect();
    if (m_viewType == kViewTypeThumbnails && m_imageBrowser)
        return m_imageBrowser->imageFrameAtIndex(row);
    if (m_viewType == kViewTypeList && m_filesTable) {
        // A table without a model has no index to measure. Column 0 stands for the row, so menus
        // line up with the first column.
        const QAbstractItemModel* model = m_filesTable->model();
        return model ? m_filesTable->visualRect(model->index(row, 0)) : QRect();
    }
    return QRect();
}

// --- Commands ---

void MivFilesViewController::setApplicationChooser(ApplicationChooser chooser)
{
    plat::MutexLock guard(g_chooserLock);
    g_chooser = std::move(chooser);
}

void MivFilesViewController::openFileWithApp(QAction* item)
{
    // Application and URLs are copied before anything else runs, so a change of selection while
    // the chooser is open does not alter what gets opened.
    QString application = item ? item->data().toString() : QString();
    QStringList urls;
    for (const MivFileDataPtr& file : selectedContext()) {
        // Items without an address are skipped. The URLs are percent-encoded, so a name such as "a
        // b" is passed as "a%20b".
        if (const auto* addressed = dynamic_cast<const MivUrlFileData*>(file.get()))
            urls << addressed->fileURL().toString(QUrl::FullyEncoded);
    }
    if (application.isEmpty() || urls.isEmpty())
        return;
    if (application == QLatin1String(kOtherApplication)) {
        // The chooser is copied under the lock and called outside it. It may show a dialog and
        // wait for the user, and setApplicationChooser() would be blocked for all that time.
        ApplicationChooser chooser;
        {
            plat::MutexLock guard(g_chooserLock);
            chooser = g_chooser;
        }
        application = chooser ? chooser(currentView()) : pickApplication(currentView());
        if (application.isEmpty())
            return;
    }

    plat::Error error;
    bool opened = false;
    // A desktop entry is launched through the application layer and takes URLs. Any other pick is
    // run directly as a program, with the selected files as its arguments.
    if (plat::Applications::isDesktopEntryPath(application)) {
        opened = plat::Applications::openUrls(application, urls, &error);
    } else {
        // A program picked as a file: it gets the files' paths.
        plat::Process process(application, localPaths(urls));
        process.setOutputMode(plat::Process::OutputMode::Discard);
        opened = process.start(&error);
    }
    if (!opened) {
        MIV_LOG_ERROR(QStringLiteral("Failed to open file: %1").arg(error.localizedDescription()));
        MivErrorPresenter::presentErrorWithCode(-12, tr("The files could not be opened"), error.localizedDescription());
    }
}

void MivFilesViewController::runContextCommand(const QString& name, QAction* item)
{
    // The names handled up to the last branch are the panel's own commands and work without a main
    // window. Only openFileWithApp() uses the action itself; the others read the current
    // selection.
    if (name == QLatin1String("copyURLToClipboard:")) {
        copyURLToClipboard();
    } else if (name == QLatin1String("copyPathToClipboard:")) {
        copyPathToClipboard();
    } else if (name == QLatin1String("copyNameToClipboard:")) {
        copyNameToClipboard();
    } else if (name == QLatin1String("shareSelectedFiles:")) {
        shareSelectedFiles();
    } else if (name == QLatin1String("showFinderInfo:")) {
        showItemProperties();
    } else if (name == QLatin1String("revealInFinder:")) {
        revealInFileManager();
    } else if (name == QLatin1String("openFileWithApp:")) {
        openFileWithApp(item);
    } else if (name == QLatin1String("showContentOfSelectedFile:")) {
        // Packages have no content view: the item opens as a folder would.
        if (const MivFileDataPtr current = selectedFile())
            openFolderForContext(current);
    } else {
        // The window's commands act on its active panel: this one, now.
        const auto win = mainWindow();
        if (!win) {
            MIV_LOG_INFO(QStringLiteral("No window carries out %1").arg(name));
            return;
        }
        // This raw pointer is valid only as long as win holds the window. It is null for another
        // kind of operation context, and then only deleteFiles: can be carried out; the other
        // names end in the warning.
        auto* window = dynamic_cast<MivWinController*>(win.get());
        if (window && window->activePanel() != this)
            window->filesComponentActivated(this);
        if (name == QLatin1String("deleteFiles:"))
            win->deleteFile();
        else if (name == QLatin1String("moveToTrashFiles:") && window)
            window->runFileCommand(QStringLiteral("moveToTrash:"));
        else if (name == QLatin1String("quickPreview:") && window)
            window->quickLookPreview();
        else if ((name == QLatin1String("compressHere:") || name == QLatin1String("uncompressHere:")) && window)
            window->runFileCommand(name);
        else
            MIV_LOG_WARN(QStringLiteral("The panel carries out no menu command %1").arg(name));
    }
}

// --- Validation ---

bool MivFilesViewController::processValidateMenuItem(QWidget* view, const QAction* item)
{
    if (!item)
        return false;
    // The checks run from the narrowest to the widest: the clipboard commands, then the Subversion
    // sets, then whatever the window decides. Each group returns its own answer, so a name settled
    // early does not reach the window.
    const QString name = item->objectName();
    if (name == QLatin1String("cut:"))
        return false;
    if (name == QLatin1String("copy:"))
        return MivActionStatusHolder::sharedInstance().copyClipboardEnabled();
    if (name == QLatin1String("paste:")) {
        // The clipboard holds a list of files, and it is not empty.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // Either form is enough, a URI list or the panel's own item keys, provided that at least
        // one path can be read from it.
        const MivClipboard::ItemData offered = MivClipboard::itemDataOf(data);
        return (offered.uriList && !MivClipboard::filePathsOf(*offered.uriList).isEmpty())
               || (offered.itemKeys && !MivClipboard::itemPathsOf(*offered.itemKeys).isEmpty());
    }

    // These commands need a selected item whose path is under Subversion's control. Those in the
    // second set only need the plug-in to accept this panel, as with svnAddFiles: or svnCheckout:,
    // which can apply to paths not yet managed.
    static const QSet<QString> managedPathCommands = {
        QStringLiteral("svnUpdate:"), QStringLiteral("svnShowLog:"),    QStringLiteral("svnGetLock:"),
        QStringLiteral("svnReleaseLock:"), QStringLiteral("svnDelete:"), QStringLiteral("svnRevert:"),
        QStringLiteral("svnCommitFiles:"), QStringLiteral("svnCleanUp:"),
    };
    static const QSet<QString> plainCommands = {
        QStringLiteral("svnAddFiles:"), QStringLiteral("svnCheckout:"), QStringLiteral("svnGetInfo:"),
        QStringLiteral("svnLockFiles:"), QStringLiteral("svnUnlock:"),
    };
    const bool managed = managedPathCommands.contains(name);
    if (managed || plainCommands.contains(name)) {
        const auto plugin = svnPlugin();
        if (!plugin || !plugin->checkMenu(this))
            return false;
        if (!managed)
            return true;
        // The local keeps the item alive while the raw pointer below is used. With nothing
        // selected the cast gives null and the command is disabled.
        const MivFileDataPtr current = selectedFile();
        const auto* addressed = dynamic_cast<const IMivUrlFile*>(current.get());
        return addressed && plugin->svnPathManaged(plat::Path::fromFileUrl(addressed->fileURL()));
    }

    // Anything else is the window's to decide, as its menus decide it.
    if (!MivCommandAvailability::isBuilt(name))
        return false;
    // If the main window is missing or of another kind, there is nothing more to ask and a built
    // command stays enabled.
    const auto win = mainWindow();
    const auto* window = dynamic_cast<const MivWinController*>(win.get());
    return !window || window->validateMenuItem(name);
}

// --- Subversion ---

std::shared_ptr<MivSvnPlugin> MivFilesViewController::svnPlugin()
{
    {
        // The inner block releases the lock before the search below. The stored pointer is weak,
        // so once the plug-in is gone lock() gives null and the search runs again.
        plat::MutexLock guard(g_svnLock);
        if (auto found = g_svnPlugin.lock())
            return found;
    }
    const auto settings = MivContext::context();
    if (!settings)
        return nullptr;
    std::shared_ptr<MivSvnPlugin> found;
    for (const auto& plugin : settings->plugins()) {
        if (auto svn = std::dynamic_pointer_cast<MivSvnPlugin>(plugin))
            found = svn; // the last one wins
    }
    // A failed search is not remembered, so a plug-in that is loaded later will be found by the
    // next call.
    if (found) {
        plat::MutexLock guard(g_svnLock);
        g_svnPlugin = found;
    }
    return found;
}

void MivFilesViewController::runSvnAction(const QString& action, QAction* sender)
{
    // The panel's action name is translated before the call: svnGetInfo: reaches the plug-in as
    // svnInfo:. An unknown name, a missing plug-in or a null sender ends the method without any
    // effect.
    const auto method = svnMethods().constFind(action);
    const auto plugin = svnPlugin();
    if (method == svnMethods().cend() || !plugin || !sender)
        return;
    // The plug-in receives only the sender, so the panel travels in its data and must be set
    // before the call. This replaces any earlier data, and the stored pointer does not keep the
    // panel alive.
    sender->setData(QVariant::fromValue<QObject*>(this));
    plugin->performCommand(*method, sender);
}
