/*
 * Carries out panel commands that act on the current selection: copying names, paths or URLs,
 * sharing, showing properties, revealing, and narrowing the list to the selected items. Commands
 * for several files start from selectedContext(), while those for one file take selectedFile() and
 * ignore the parent row. Sharing turns the selection into program arguments first and starts
 * nothing if none remain.
 */
#include "app/panel/MivFilesViewController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/views/MivClipboard.h"
#include "app/views/MivFileManagerServices.h"
#include "platform/Path.h"
#include "platform/Process.h"

void MivFilesViewController::copyNameToClipboard() { MivClipboard::copyDataNamesToClipboard(selectedContext()); }

void MivFilesViewController::copyPathToClipboard() { MivClipboard::copyDataPathsToClipboard(selectedContext()); }

void MivFilesViewController::copyURLToClipboard() { MivClipboard::copyDataUrlsToClipboard(selectedContext()); }

QStringList MivFilesViewController::shareArguments(const QList<MivFileDataPtr>& items)
{
    // Two files /a/x and /a/y become --attach /a/x --attach /a/y. Null items, the parent row and
    // items without a local URL are left out, so the list can end up empty.
    QStringList arguments;
    for (const MivFileDataPtr& item : items) {
        if (!item || item->isUpFolderData() || !item->isLocalURLFile())
            continue;
        const QString path = plat::Path::fromFileUrl(dynamic_cast<const IMivUrlFile*>(item.get())->fileURL());
        // One argument each: a name is never read by a shell, and an
        // absolute path never passes for an option.
        if (path.startsWith(QLatin1Char('/')))
            arguments << QStringLiteral("--attach") << path;
    }
    return arguments;
}

void MivFilesViewController::shareSelectedFiles()
{
    const QStringList arguments = shareArguments(selectedContext());
    if (arguments.isEmpty())
        return;
    const QString program = plat::Process::findInPath(QString::fromLatin1(kShareProgram));
    if (program.isEmpty()) {
        MivErrorPresenter::presentErrorWithCode(-12, tr("The files could not be shared"),
                                                tr("The program \"%1\" was not found.").arg(QString::fromLatin1(kShareProgram)));
        return;
    }
    plat::Process process(program, arguments);
    // The program's output is not read here, so it is discarded.
    process.setOutputMode(plat::Process::OutputMode::Discard);
    plat::Error error;
    if (!process.start(&error))
        MivErrorPresenter::presentErrorWithCode(-12, tr("The files could not be shared"), error.localizedDescription());
}

void MivFilesViewController::showItemProperties()
{
    if (const MivFileDataPtr item = selectedFile(); item && !item->isUpFolderData())
        MivFileManagerServices::showItemPropertiesFor(item);
}

void MivFilesViewController::revealInFileManager()
{
    if (const MivFileDataPtr item = selectedFile(); item && !item->isUpFolderData())
        MivFileManagerServices::revealDataFileInFileManager(item);
}

void MivFilesViewController::setOnlySelected(bool onlySelected)
{
    // Stored before the rows change, so code run by the calls below already reads the new value.
    // Narrowing takes the selection as it stands and makes it the whole list; switching back needs
    // a refresh, because the dropped rows are not kept here.
    m_onlySelected.store(onlySelected);
    if (onlySelected) {
        m_arrayController->setFiles(selectedContext());
    } else {
        refreshPanel();
    }
    Q_EMIT viewStateChanged();
}
