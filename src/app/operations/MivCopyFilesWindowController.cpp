/*
 * Asks how a copy or pack should run, then starts or cancels the operation with the answers.
 * executeOperation() keeps the operation, has the window built and shows the sheet; building picks
 * the panel to show, restores the stored choices from MivContext and fills the labels and name
 * from the operation. When the sheet ends, didEndCopySheet() saves the choices, writes them to the
 * operation and hands it to MivOperationsController, or cancels it. m_currentOper feeds the
 * controls while the sheet is up, while m_pending marks an operation still undecided, which the
 * destructor cancels. The controller deletes itself once its sheet has ended.
 */
#include "app/operations/MivCopyFilesWindowController.h"

#include "FileData/IMivPlugin.h"
#include "FileData/IMivRemoteFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationText.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

using Dialog = MivCopyFilesWindowController;

// The replaceable folder chooser with its lock. An empty chooser stands for the file dialog, so a
// fresh slot needs no set-up.
struct ChooserSlot
{
    plat::Mutex mutex;
    Dialog::FolderChooser chooser MIV_GUARDED_BY(mutex);
};

ChooserSlot& chooserSlot()
{
    // Allocated once and not freed, so the slot stays usable even while other statics are being
    // destroyed at exit. The language makes this first initialisation thread-safe.
    static auto* slot = new ChooserSlot();
    return *slot;
}

// The file dialog, for local folders only (the chooser is disabled for any
// other destination).
QUrl chooseWithFileDialog(QWidget* parent, const QUrl& start)
{
    QFileDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A start that is not a local file is left out, and the dialog then opens in its own default
    // folder.
    if (start.isLocalFile())
        dialog.setDirectory(plat::Path::fromFileUrl(start));
    // An empty URL means "nothing chosen"; cpSelectFolder() then leaves the destination as it was.
    if (dialog.exec() != QDialog::Accepted)
        return QUrl();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QUrl() : plat::Path::toFileQUrl(chosen.constLast());
}

// Answers a copy taken under the lock, so the caller runs the chooser with the lock released. A
// dialog can stay open for a long time, and setFolderChooser() would block for as long as the lock
// was held.
Dialog::FolderChooser currentChooser()
{
    ChooserSlot& slot = chooserSlot();
    plat::MutexLock lock(slot.mutex);
    return slot.chooser ? slot.chooser : Dialog::FolderChooser(&chooseWithFileDialog);
}

// Lets the log lines take an operation that may be null.
QString describeOperation(const std::shared_ptr<MivFileOperationData>& operation)
{
    return operation ? operation->description() : QStringLiteral("(null)");
}

} // namespace

// Swaps the new chooser in and answers the previous one, so a caller can put it back later.
// Passing an empty chooser brings the file dialog back.
Dialog::FolderChooser MivCopyFilesWindowController::setFolderChooser(FolderChooser chooser)
{
    ChooserSlot& slot = chooserSlot();
    plat::MutexLock lock(slot.mutex);
    std::swap(slot.chooser, chooser);
    return chooser;
}

MivCopyFilesWindowController::MivCopyFilesWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
    // The stored preference is only the starting value: validate() clears the flag and
    // doInBackground() sets it.
    const auto context = MivContext::context();
    m_inBack = context && context->doInBackground();
}

// m_pending is set by executeOperation() and dropped by didEndCopySheet(), so after a sheet that
// ended normally there is nothing to cancel here.
MivCopyFilesWindowController::~MivCopyFilesWindowController()
{
    // A dialog that goes before the user answered (its owner window went)
    // decides as Cancel: the operation must not stay registered unstarted,
    // counting as running for the transfer limit.
    if (const auto pending = std::move(m_pending)) {
        MIV_LOG_INFO(QStringLiteral("Copy sheet gone unanswered: %1").arg(describeOperation(pending)));
        releasePanels(pending);
        pending->cancel();
    }
}

// --- Building -----------------------------------------------------------------

void MivCopyFilesWindowController::loadWindow(QWidget* window)
{
    // Only creates and wires the controls. What depends on the operation or the stored settings
    // follows in didBuildControls().
    auto* layout = new QVBoxLayout(window);

    m_cpPanelPathLabel = new QLabel(window);
    m_cpPanelPathLabel->setObjectName(QStringLiteral("cpPanelPathLabel"));
    // File names may contain markup characters. As plain text, a folder called "<b>x</b>" is shown
    // literally instead of being rendered in bold.
    m_cpPanelPathLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_cpPanelPathLabel);

    auto* destRow = new QHBoxLayout;
    m_cpPanelPath = new QLabel(window);
    m_cpPanelPath->setObjectName(QStringLiteral("cpPanelPath"));
    m_cpPanelPath->setTextFormat(Qt::PlainText);
    m_cpPanelPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cpPanelPath->setWordWrap(true);
    m_pathSelector = new QPushButton(tr("Choose…"), window);
    m_pathSelector->setObjectName(QStringLiteral("pathSelector"));
    // Push buttons in a dialog are auto-default, so Enter could trigger this one when it has the
    // focus. Turning that off here and on Cancel and Background keeps Enter for OK.
    m_pathSelector->setAutoDefault(false);
    connect(m_pathSelector, &QPushButton::clicked, this, &MivCopyFilesWindowController::cpSelectFolder);
    destRow->addWidget(m_cpPanelPath, 1);
    destRow->addWidget(m_pathSelector);
    layout->addLayout(destRow);

    auto* nameForm = new QFormLayout;
    m_cpDestNameTextField = new QLineEdit(window);
    m_cpDestNameTextField->setObjectName(QStringLiteral("cpDestNameTextField"));
    nameForm->addRow(tr("Name:"), m_cpDestNameTextField);
    layout->addLayout(nameForm);

    // The options area holds one of two panels: the overwrite choice, or for
    // a pack the archive format.
    m_dataView = new QWidget(window);
    m_dataView->setObjectName(QStringLiteral("dataView"));
    auto* dataLayout = new QVBoxLayout(m_dataView);
    dataLayout->setContentsMargins(0, 0, 0, 0);

    m_overwriteView = new QWidget(m_dataView);
    m_overwriteView->setObjectName(QStringLiteral("overwriteView"));
    auto* overwriteForm = new QFormLayout(m_overwriteView);
    overwriteForm->setContentsMargins(0, 0, 0, 0);
    m_cpPanelOverwriteOption = new QComboBox(m_overwriteView);
    m_cpPanelOverwriteOption->setObjectName(QStringLiteral("cpPanelOverwriteOption"));
    // Each row carries its tag as item data. The choice is stored and read by tag, so rows can be
    // reordered or translated without changing what a saved setting means.
    m_cpPanelOverwriteOption->addItem(tr("Ask what to do"), kTagAsk);
    m_cpPanelOverwriteOption->addItem(tr("Overwrite"), kTagOverwrite);
    m_cpPanelOverwriteOption->addItem(tr("Overwrite if older"), kTagOverwriteOlder);
    m_cpPanelOverwriteOption->addItem(tr("Skip"), kTagSkip);
    m_cpPanelOverwriteOption->addItem(tr("Keep both (rename)"), kTagRename);
    overwriteForm->addRow(tr("If an item exists:"), m_cpPanelOverwriteOption);
    dataLayout->addWidget(m_overwriteView);

    m_compressView = new QWidget(m_dataView);
    m_compressView->setObjectName(QStringLiteral("compressView"));
    auto* compressForm = new QFormLayout(m_compressView);
    compressForm->setContentsMargins(0, 0, 0, 0);
    m_compressorOption = new QComboBox(m_compressView);
    m_compressorOption->setObjectName(QStringLiteral("compressorOption"));
    // activated fires for a choice by the user only, not for changes from code. Filling the menu
    // or restoring the stored format therefore does not run refresh() in the middle of the set-up.
    connect(m_compressorOption, &QComboBox::activated, this, &MivCopyFilesWindowController::compressorSelected);
    compressForm->addRow(tr("Archive format:"), m_compressorOption);
    dataLayout->addWidget(m_compressView);
    layout->addWidget(m_dataView);

    m_mergeOption = new QCheckBox(tr("Merge folders"), window);
    m_mergeOption->setObjectName(QStringLiteral("mergeOption"));
    m_cpyPermissionsOption = new QCheckBox(tr("Copy permissions"), window);
    m_cpyPermissionsOption->setObjectName(QStringLiteral("cpyPermissionsOption"));
    layout->addWidget(m_mergeOption);
    layout->addWidget(m_cpyPermissionsOption);

    auto* buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(tr("Cancel"), window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_backgroundButton = new QPushButton(tr("Background"), window);
    m_backgroundButton->setObjectName(QStringLiteral("backgroundButton"));
    m_backgroundButton->setAutoDefault(false);
    m_okButton = new QPushButton(tr("OK"), window);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &MivCopyFilesWindowController::endCancelCpPanel);
    connect(m_backgroundButton, &QPushButton::clicked, this, &MivCopyFilesWindowController::doInBackground);
    connect(m_okButton, &QPushButton::clicked, this, &MivCopyFilesWindowController::endOkCpPanel);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_backgroundButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);
}

// The order matters: selectStoredOptions() looks at which panel is hidden and needs the filled
// format menu, and refresh() needs the selected format to build the name's extension.
void MivCopyFilesWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    const auto operation = currentOper();
    MIV_LOG_DEBUG(QStringLiteral("didBuildControls: %1").arg(describeOperation(operation)));
    const bool packing = operation && operation->operation() == MivFileOperationData::kCompress;
    m_overwriteView->setHidden(packing);
    m_compressView->setHidden(!packing);
    if (operation)
        window()->setWindowTitle(operation->operationString());

    MIV_LOG_DEBUG(QStringLiteral("didBuildControls: %1 - plugins").arg(describeOperation(operation)));
    buildCompressorMenu();

    const auto context = MivContext::context();
    // Without a context both boxes start unchecked.
    m_mergeOption->setChecked(context && context->doMergeFolders());
    m_cpyPermissionsOption->setChecked(context && context->doCopyPermissions());
    selectStoredOptions();

    // The name field's focus and selection follow once the sheet shows.
    if (operation)
        refresh(operation);
    MIV_LOG_DEBUG(QStringLiteral("didBuildControls: %1 - DONE").arg(describeOperation(operation)));
}

// Keeps m_compressors parallel to the menu rows, as selectedCompressor() looks a plugin up by row
// index. With three plugins of which the second cannot compress, rows 0 and 1 stand for the first
// and third plugin.
void MivCopyFilesWindowController::buildCompressorMenu()
{
    m_compressorOption->clear();
    m_compressors.clear();
    const auto context = MivContext::context();
    if (!context)
        return;
    for (const auto& plugin : context->plugins()) {
        // The cast gives null for a plugin that is no archiver; such a plugin adds neither a row
        // nor a list entry, so the two stay in step.
        const auto archiver = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin);
        if (!archiver || !archiver->compressAllowed())
            continue;
        m_compressorOption->addItem(archiver->archiveName());
        m_compressors.append(archiver);
    }
}

void MivCopyFilesWindowController::selectStoredOptions()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    // A stored value that names no item leaves the first one selected.
    if (m_overwriteView->isHidden()) {
        // The format is stored under its displayed name, so it is found again only while a plugin
        // still reports exactly that name.
        const int index = m_compressorOption->findText(context->compressorOption(), Qt::MatchExactly);
        if (index >= 0)
            m_compressorOption->setCurrentIndex(index);
    } else {
        const int index = m_cpPanelOverwriteOption->findData(context->overwriteOption());
        if (index >= 0)
            m_cpPanelOverwriteOption->setCurrentIndex(index);
    }
}

// Typing replaces the name and keeps its extension: the part before the last
// "." is selected. A name whose only "." leads it has an empty part, so the
// caret stands at its start; a folder's name, or one without ".", is taken
// whole. Done once the window shows: showing a dialog selects the whole of a
// focused field that has no selection.
void MivCopyFilesWindowController::selectNameStem()
{
    // The field is disabled when refresh() found no single name to offer, so there is nothing to
    // select.
    if (!m_cpDestNameTextField->isEnabled())
        return;
    m_cpDestNameTextField->setFocus(Qt::OtherFocusReason);
    const auto operation = currentOper();
    const QList<MivFileDataPtr> sources = operation ? operation->source() : QList<MivFileDataPtr>();
    const MivFileDataPtr last = sources.isEmpty() ? nullptr : sources.constLast();
    const QString name = m_cpDestNameTextField->text();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The last source decides whether the name is treated as a folder's.
    if (!last || last->folder() || dot < 0) {
        m_cpDestNameTextField->selectAll();
        return;
    }
    if (dot == 0) {
        m_cpDestNameTextField->deselect();
        m_cpDestNameTextField->setCursorPosition(0);
        return;
    }
    // The selection starts at 0, so the index of the dot is also its length: for "report.tar.gz"
    // the last dot is at 10 and "report.tar" is selected.
    m_cpDestNameTextField->setSelection(0, int(dot));
}

// --- Filling --------------------------------------------------------------------

void MivCopyFilesWindowController::refresh(const std::shared_ptr<MivFileOperationData>& operation)
{
    if (!operation)
        return;
    // Called for its effect, not its result: the controls used below exist only once the window
    // has been built.
    window();
    MIV_LOG_DEBUG(QStringLiteral("Refreshing %1 ...").arg(describeOperation(operation)));
    using Ctl = MivOperationsController;
    const MivFileDataPtr sourceCtx = operation->sourceCtx();
    // A null source context makes the cast give null and so counts as not remote.
    const bool remoteSource = dynamic_cast<const IMivRemoteFile*>(sourceCtx.get()) != nullptr;
    // A purely local operation always keeps the permissions.
    m_cpyPermissionsOption->setHidden(operation->localSystemOperation() && !remoteSource);

    const MivFileDataPtr dest = Ctl::destForOperation(operation);
    // The standard chooser offers local folders only, so the button is off for any other
    // destination and when there is none.
    m_pathSelector->setEnabled(dest && dest->isLocalFile());
    m_cpPanelPathLabel->setText(operation->sourceInfo());
    const QString destInfo = Ctl::destInfoForOperation(operation);
    m_cpPanelPath->setText(destInfo.isNull() ? QString() : destInfo);

    // The field is refilled from the operation on each refresh, so text typed before a new folder
    // or format was picked is replaced.
    QString name = Ctl::simpleSourceNameForOperation(operation);
    if (!name.isEmpty()) {
        if (operation->operation() == MivFileOperationData::kCompress) {
            if (const auto compressor = selectedCompressor()) {
                const QString extension = compressor->defaultExtension();
                // With the name "photos" and the default extension "zip" the field shows
                // "photos.zip"; an empty extension adds no dot.
                if (!extension.isEmpty())
                    name += QLatin1Char('.') + extension;
            }
        }
        m_cpDestNameTextField->setText(name);
        m_cpDestNameTextField->setEnabled(true);
    } else {
        m_cpDestNameTextField->clear();
        // The disabled state is also a signal: didEndCopySheet() then sets no destination name.
        m_cpDestNameTextField->setEnabled(false);
    }
    MIV_LOG_DEBUG(QStringLiteral("Refreshing %1 ... done").arg(describeOperation(operation)));
}

// Answers null when the menu is missing or empty, where the current index is -1, or when the index
// lies outside the list.
std::shared_ptr<IMivArchivePlugin> MivCopyFilesWindowController::selectedCompressor() const
{
    const int index = m_compressorOption ? m_compressorOption->currentIndex() : -1;
    return index >= 0 && index < m_compressors.size() ? m_compressors.at(index) : nullptr;
}

qint64 MivCopyFilesWindowController::selectedOverwriteOption() const
{
    return m_cpPanelOverwriteOption ? m_cpPanelOverwriteOption->currentData().toLongLong() : kTagAsk;
}

// --- Showing --------------------------------------------------------------------

void MivCopyFilesWindowController::executeOperation(const std::shared_ptr<MivFileOperationData>& operation,
                                                    QWidget* onWindow)
{
    if (!operation || !onWindow) {
        MIV_LOG_WARN(QStringLiteral("Copy sheet not shown: no %1")
                         .arg(operation ? QStringLiteral("window") : QStringLiteral("operation")));
        // No sheet will end to trigger the usual deletion, so the controller goes here.
        deleteLater();
        return;
    }
    // Must precede building the window: didBuildControls() reads the operation to choose between
    // the overwrite and the format panel.
    m_currentOper = operation;
    // The set-up reads the operation: the window is built with it at hand.
    MivExec::runOnMainThread([this] { window(); });
    // From here until the sheet is answered, destroying the controller cancels the operation.
    m_pending = operation;
    // The callback may outlive the controller. The guarded pointer turns it into a no-op then, as
    // the destructor has already cancelled the operation.
    QPointer<MivCopyFilesWindowController> self(this);
    showModalSheetForWindow(onWindow, [self, operation](int response) {
        if (self)
            self->didEndCopySheet(response, operation);
    });
    selectNameStem();
}

// --- Actions --------------------------------------------------------------------

void MivCopyFilesWindowController::endOkCpPanel()
{
    okAction();
}

// Refuses exactly "." and "..", which name the folder itself and its parent. An empty name passes,
// and didEndCopySheet() then sets no name.
bool MivCopyFilesWindowController::validate()
{
    m_inBack = false;
    const QString text = m_cpDestNameTextField ? m_cpDestNameTextField->text() : QString();
    if (text != QLatin1String(".") && text != QLatin1String(".."))
        return true;
    // The sheet stays open: the user corrects the name.
    using MivOperationText::format;
    using MivOperationText::localized;
    MivErrorPresenter::presentErrorWithCode(
        kInvalidNameErrorCode, format(localized("Entered file name ('%@') is invalid. Please verify and correct it."), {text}));
    return false;
}

void MivCopyFilesWindowController::doInBackground()
{
    // Set before the sheet is stopped, as didEndCopySheet() copies the flag to the operation.
    m_inBack = true;
    stopModal();
}

void MivCopyFilesWindowController::endCancelCpPanel()
{
    cancelAction();
}

void MivCopyFilesWindowController::cpSelectFolder()
{
    const auto operation = currentOper();
    if (!operation)
        return;
    const QUrl chosen = currentChooser()(window(), MivOperationsController::destURLForOperation(operation));
    if (chosen.isEmpty())
        return;
    // The choice is written to the operation first, since refresh() reads the destination back
    // from there.
    MivOperationsController::setDestURL(chosen, operation);
    refresh(operation);
}

// Refreshing rebuilds the name with the extension of the newly picked format.
void MivCopyFilesWindowController::compressorSelected()
{
    if (selectedCompressor())
        refresh(currentOper());
}

// --- Ending ---------------------------------------------------------------------

void MivCopyFilesWindowController::didEndCopySheet(int response,
                                                   const std::shared_ptr<MivFileOperationData>& operation)
{
    MIV_LOG_DEBUG(QStringLiteral("Result code: %1").arg(response));
    // The answer is in, so the destructor must no longer cancel: the operation may be running by
    // the time this object is deleted.
    m_pending.reset();
    // Whatever happens to the operation, the dialog goes with its sheet.
    const auto done = qScopeGuard([this] {
        MIV_LOG_DEBUG(QStringLiteral("Copy sheet finished"));
        deleteLater();
    });
    // Runs for every response, so the choices are remembered even when the user cancels.
    storeChoices();
    m_currentOper.reset();
    if (!operation)
        return;

    if (response != kResponseStop) {
        // releasePanels() finds the panels through the operation, so it has to run before the two
        // pointers are cleared.
        releasePanels(operation);
        operation->setSourcePanel(nullptr);
        operation->setDestPanel(nullptr);
        operation->cancel();
        return;
    }

    // Stays empty when the name field is disabled or validFileName() leaves nothing; the
    // operation's destination name is then not touched.
    QString archiveName;
    if (m_cpDestNameTextField->isEnabled()) {
        archiveName = MivFileManager::validFileName(m_cpDestNameTextField->text());
        if (!archiveName.isEmpty())
            MivOperationsController::setDestName(archiveName, operation);
    }
    operation->setShowProgress(true);
    operation->setInBackground(m_inBack);
    operation->setMergeFolders(m_mergeOption->isChecked());
    // A hidden box means a purely local operation, so permissions are copied whatever its check
    // mark says. When the box is shown, the mark decides.
    operation->setCopyFilePermissions(m_cpyPermissionsOption->isHidden() || m_cpyPermissionsOption->isChecked());
    // The overwrite choice goes along for a pack too, where its panel is hidden.
    MivOperationsController::instance().startAsyncOperation(operation, selectedOverwriteOption(), selectedCompressor(),
                                                            archiveName, nullptr);
}

void MivCopyFilesWindowController::storeChoices()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    context->setDoMergeFolders(m_mergeOption->isChecked());
    // A hidden box was not the user's choice, so the stored preference is left alone.
    if (!m_cpyPermissionsOption->isHidden())
        context->setDoCopyPermissions(m_cpyPermissionsOption->isChecked());
    // Only the panel that was shown is saved: a pack updates the format and keeps the stored
    // overwrite choice, and a copy does the reverse.
    if (m_overwriteView->isHidden())
        context->setCompressorOption(m_compressorOption->currentText());
    else
        context->setOverwriteOption(selectedOverwriteOption());
}

void MivCopyFilesWindowController::releasePanels(const std::shared_ptr<MivFileOperationData>& operation)
{
    // Only the watching: the folders' blocks are lifted by the refresh after
    // the cancelled operation, which needs no panel for that.
    QList<MivFilesViewController*> panels;
    // Source and destination can be the same panel, which is then collected once. A panel already
    // destroyed leaves a null pointer, which the cast passes on and the check skips.
    for (const QPointer<QObject>& object : {operation->sourcePanel(), operation->destPanel()}) {
        if (auto* panel = qobject_cast<MivFilesViewController*>(object.data()); panel && !panels.contains(panel))
            panels.append(panel);
    }
    // Passing false turns the panel's file system watching back on.
    for (MivFilesViewController* panel : panels)
        panel->setFSNotifyDisabled(false, nullptr);
}
