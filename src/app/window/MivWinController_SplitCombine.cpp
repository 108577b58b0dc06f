/*
 * Splits the active panel's selected file into parts, and combines from a selected file in the
 * active panel's folder. Splitting first asks for a part size and folder in a sheet, while
 * combining starts at once. Either way a job is kept in m_splitCombineJob, started, waited on
 * until idle, read for its result and then let go, with the affected panel refreshed. That member
 * and m_splitConfig together allow one sheet or job at a time.
 */
#include "app/window/MivWinController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/filetools/MivCombiningWindowController.h"
#include "app/filetools/MivSplittingConfigWindowController.h"
#include "app/filetools/MivSplittingWindowController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"
#include "platform/PosixError.h"

#include <cerrno>

namespace {

// The panel may have been destroyed or closed while the job ran; in both cases there is nothing to
// refresh.
void refreshPanel(const std::weak_ptr<MivFilesViewController>& weak)
{
    if (const auto panel = weak.lock(); panel && !panel->closed())
        panel->refreshPanel(false);
}

// A cancel arrives as an ordinary error with ECANCELED in the POSIX domain. Callers test for it so
// that the user's own cancel brings up no error message.
bool isCancel(const plat::Error& error) { return error.is(plat::kPosixErrorDomain, ECANCELED); }

} // namespace

// Needs both panels: the file comes from the active one and the opposite one's folder is the first
// proposal for the parts. Folders and the up-folder row are refused.
void MivWinController::splitFile()
{
    MivFilesViewController* panel = activePanel();
    MivFilesViewController* opposite = oppositePanel();
    if (!panel || !opposite || m_splitConfig || m_splitCombineJob)
        return;
    const MivFileDataPtr item = panel->selectedFile();
    const MivFileDataPtr folder = opposite->context();
    if (!item || item->isUpFolderData() || item->folder() || !folder)
        return;
    const std::weak_ptr<MivFilesViewController> weakOpposite = opposite->weak_from_this();
    // The sheet is let go from inside its own answer callback, so its deletion is left to the
    // event loop.
    m_splitConfig.reset(new MivSplittingConfigWindowController(folder),
                        [](MivSplittingConfigWindowController* dialog) { dialog->deleteLater(); });
    m_splitConfig->setDataSize(item->size());
    // Kept to tell later whether the user picked another folder.
    const QUrl given = m_splitConfig->context();
    QPointer<MivWinController> self(this);
    m_splitConfig->showModalAsync(m_window.get(), [self, item, folder, given, weakOpposite](int result) {
        if (!self || !self->m_splitConfig)
            return;
        // Size and folder are read before the reset, which gives up the sheet. The reset comes
        // before the response is tested, so a dismissed sheet also clears the way for the next
        // split or combine.
        const qint64 size = self->m_splitConfig->sizeValue();
        const QUrl chosen = self->m_splitConfig->context();
        self->m_splitConfig.reset();
        if (result != MivModalWindowController::kResponseStop)
            return;
        // The folder chosen in the sheet receives the parts.
        MivFileDataPtr target = folder;
        // An unchanged address keeps the folder item the panel already had; only a different valid
        // one is turned into a new item.
        if (chosen.isValid() && chosen != given) {
            target = MivFileDataManager::makeInstanceForURL(chosen, true);
            if (!target) {
                MivErrorPresenter::presentErrorWithCode(-12, tr("The folder for the parts cannot be opened."),
                                                        chosen.toString(QUrl::FullyEncoded));
                return;
            }
        }
        std::shared_ptr<MivSplittingWindowController> job(new MivSplittingWindowController(item, target, size),
                                                          MivProcessWindowController::Deleter());
        // The member keeps the job alive once this callback returns. The job's own callbacks hold
        // it weakly, as a shared pointer there would make the job own itself.
        self->m_splitCombineJob = job;
        std::weak_ptr<MivSplittingWindowController> weakJob = job;
        job->start([self, weakJob, weakOpposite](int) {
            const auto job = weakJob.lock();
            if (!job)
                return;
            // A cancelled window finishes while the work ends its step.
            job->whenIdle([self, weakJob, weakOpposite] {
                const auto job = weakJob.lock();
                if (!job)
                    return;
                // Read only once the job is idle, when the result is no longer being written.
                const MivFileSplitter::Result done = job->splitResult();
                if (done.error && !isCancel(done.error))
                    MivErrorPresenter::presentError(done.error);
                refreshPanel(weakOpposite);
                // Only this job is cleared, so a different one stored in the meantime would stay.
                if (self && self->m_splitCombineJob == job)
                    self->m_splitCombineJob.reset();
            });
        });
    });
}

// Works within one panel: the selected file and the folder both come from the active side, and
// that same panel is refreshed at the end, even after an error or a cancel.
void MivWinController::combineFiles()
{
    MivFilesViewController* panel = activePanel();
    if (!panel || m_splitConfig || m_splitCombineJob)
        return;
    const MivFileDataPtr item = panel->selectedFile();
    const MivFileDataPtr folder = panel->context();
    if (!item || item->isUpFolderData() || item->folder() || !folder)
        return;
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    std::shared_ptr<MivCombiningWindowController> job(new MivCombiningWindowController(item, folder),
                                                      MivProcessWindowController::Deleter());
    m_splitCombineJob = job;
    std::weak_ptr<MivCombiningWindowController> weakJob = job;
    QPointer<MivWinController> self(this);
    job->start([self, weakJob, weakPanel](int) {
        const auto job = weakJob.lock();
        if (!job)
            return;
        job->whenIdle([self, weakJob, weakPanel] {
            const auto job = weakJob.lock();
            if (!job)
                return;
            const MivFileCombiner::Result done = job->combineResult();
            // A real error takes precedence. The message is shown as a warning only when no error
            // was presented and the run was not cancelled.
            if (done.error && !isCancel(done.error))
                MivErrorPresenter::presentError(done.error);
            else if (!done.cancelled && !done.errorMessage.isEmpty())
                MivErrorPresenter::presentErrorWithCode(-12, tr("Combining Warning"), done.errorMessage);
            refreshPanel(weakPanel);
            if (self && self->m_splitCombineJob == job)
                self->m_splitCombineJob.reset();
        });
    });
}
