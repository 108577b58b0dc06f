/*
 * Drives the checksum window: it builds the widgets, starts a job on the shared operation queue
 * and moves the job's results into the table model. While a job runs, a timer calls collect(), and
 * the job's completion is posted back to the GUI thread, where jobEnded() takes the last batch and
 * releases the job. Import and export follow the same pattern without the timer, with a shared
 * result object filled on the queue and read on the GUI thread. A set m_job or m_importing marks
 * the window as busy; the actions test these before they start and updateControls() derives the
 * buttons from them.
 */
#include "app/filetools/MivChecksumWindowController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "app/controls/MivHighlightStyle.h"
#include "app/filetools/MivChecksumTableModel.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/ReplacingFile.h"
#include "platform/TaskGuard.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Falls back to the home folder for a null or non-local item, so the choosers get a place to start
// in either case. An item that implements IMivUrlFile supplies its own URL; for others it is built
// from the real path.
QUrl localFolderURL(const MivFileDataPtr& folder)
{
    if (!folder || !folder->isLocalFile())
        return plat::Path::toFileQUrl(QDir::homePath());
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(folder.get());
    return addressed ? addressed->realURL() : plat::Path::toFileQUrl(folder->realPath());
}

// A row's path relative to the folder the rows were taken from, when it
// lies below it.
QString relativeTo(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return path;
    // The closing slash makes the match stop at a folder boundary: with folder /data, the path
    // /data/in/a.bin becomes in/a.bin, while /database/a.bin is returned whole.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

} // namespace

MivChecksumWindowController::MivChecksumWindowController(const QList<MivFileDataPtr>& dataFiles, bool verify,
                                                         QObject* parent)
    : MivModalWindowController(parent)
    , m_dataFiles(dataFiles)
    , m_verify(verify)
    , m_model(new MivChecksumTableModel(verify, this))
{
    // Runs before there is a window, so it may only fill plain members and must not touch the
    // widgets, which are still null.
    setupData();
}

MivChecksumWindowController::~MivChecksumWindowController()
{
    // The job holds nothing of the window; it only has to stop.
    if (m_job)
        m_job->stop();
}

const QList<MivChecksumRow>& MivChecksumWindowController::rows() const { return m_model->rows(); }

void MivChecksumWindowController::setupData()
{
    // Verification takes the last item as the folder to look in, here and in verifyAction(). The
    // export name and the context stay empty, as this mode doesn't export.
    if (m_verify) {
        m_saveURL = localFolderURL(m_dataFiles.isEmpty() ? nullptr : m_dataFiles.last());
        return;
    }
    // A single item lends its own name to the export; with several, the name is left empty here
    // and comes from their folder below.
    if (m_dataFiles.size() == 1 && m_dataFiles.first())
        m_saveFileName = m_dataFiles.first()->name();
    const MivFileDataPtr last = m_dataFiles.isEmpty() ? nullptr : m_dataFiles.last();
    const MivFileDataPtr parent = last ? last->parent() : nullptr;
    if (parent) {
        if (m_saveFileName.isEmpty())
            m_saveFileName = parent->name();
        m_context = parent->pathKey();
        m_saveURL = localFolderURL(parent);
    } else if (last && last->isLocalFile() && last->pathKey().startsWith(QLatin1Char('/'))) {
        // A local item made from its path knows no parent; its path does.
        m_context = plat::PathString::deletingLastPathComponent(last->pathKey());
        // Several items without a parent, the last being /data/in/b.bin, give /data/in as the
        // context and "in" as the suggested name.
        if (m_saveFileName.isEmpty())
            m_saveFileName = plat::PathString::lastPathComponent(m_context);
        m_saveURL = plat::Path::toFileQUrl(m_context);
    } else {
        // The context stays empty in this case, so relativeTo() leaves the exported paths whole.
        m_saveURL = plat::Path::toFileQUrl(QDir::homePath());
    }
}

QString MivChecksumWindowController::frameKey() const
{
    return m_verify ? QStringLiteral("checksum.window.verify1") : QStringLiteral("checksum.window.calculate1");
}

QString MivChecksumWindowController::tableKey() const
{
    return m_verify ? QStringLiteral("checksum.table.verify") : QStringLiteral("checksum.table.calculate");
}

int MivChecksumWindowController::selectedTag() const { return m_tag; }

void MivChecksumWindowController::setSelectedTag(int tag)
{
    // A tag outside the algorithm range is ignored and the earlier choice stays. Import relies on
    // this method to show the algorithm it settled on.
    if (tag < MivChecksumFile::MD5 || tag > MivChecksumFile::CRC32)
        return;
    m_tag = tag;
    // Before the window is built there is no button group and only m_tag is set;
    // didBuildControls() calls this again to check the matching button. setChecked() doesn't emit
    // idClicked, so the handler connected in loadWindow() isn't run from here.
    if (m_checksumAlgorithm && m_checksumAlgorithm->button(tag))
        m_checksumAlgorithm->button(tag)->setChecked(true);
}

// --- The window ---

void MivChecksumWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(m_verify ? tr("Verify Checksums") : tr("Calculate Checksums"));
    auto* layout = new QVBoxLayout(window);

    auto* algorithms = new QHBoxLayout();
    algorithms->addWidget(new QLabel(tr("Algorithm:"), window));
    m_checksumAlgorithm = new QButtonGroup(window);
    // The titles must stand in tag order, because the loop reads titles[tag - 1]: tag 1 takes
    // "MD5" and tag 5 the CRC-32 entry. A new algorithm needs its title at the matching place.
    const char* const titles[] = {"MD5", "SHA-1", "SHA-256", "SHA-512", "CRC-32 (SFV)"};
    for (int tag = MivChecksumFile::MD5; tag <= MivChecksumFile::CRC32; ++tag) {
        auto* cell = new QRadioButton(QString::fromLatin1(titles[tag - 1]), window);
        cell->setObjectName(QStringLiteral("checksumAlgorithm%1").arg(tag));
        m_checksumAlgorithm->addButton(cell, tag);
        algorithms->addWidget(cell);
    }
    algorithms->addStretch(1);
    connect(m_checksumAlgorithm, &QButtonGroup::idClicked, this, [this](int tag) { m_tag = tag; });
    layout->addLayout(algorithms);

    m_table = new QTableView(window);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The outcome stays in view beside a path and a checksum of some length.
    m_table->setColumnWidth(MivChecksumTableModel::PathColumn, m_verify ? 300 : 360);
    m_table->setColumnWidth(MivChecksumTableModel::ChecksumColumn, m_verify ? 270 : 300);
    m_table->setMinimumSize(720, 320);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout();
    const auto button = [&](const QString& title, const char* name) {
        auto* made = new QPushButton(title, window);
        made->setObjectName(QString::fromLatin1(name));
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    m_importButton = button(tr("&Import…"), "importButton");
    m_calculateButton = button(tr("&Calculate"), "calculateButton");
    m_verifyButton = button(tr("&Verify"), "verifyButton");
    m_stopButton = button(tr("&Stop"), "stopButton");
    m_exportButton = button(tr("&Export…"), "exportButton");
    m_spinner = new QProgressBar(window);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    // An empty range turns the bar into a busy indicator, as there is no total to measure against.
    m_spinner->setRange(0, 0);
    m_spinner->setMaximumWidth(80);
    m_spinner->setTextVisible(false);
    buttons->addWidget(m_spinner);
    buttons->addStretch(1);
    m_closeButton = button(tr("Close"), "closeButton");
    layout->addLayout(buttons);

    connect(m_importButton, &QPushButton::clicked, this, &MivChecksumWindowController::importAction);
    connect(m_calculateButton, &QPushButton::clicked, this, &MivChecksumWindowController::calculateAction);
    connect(m_verifyButton, &QPushButton::clicked, this, &MivChecksumWindowController::verifyAction);
    connect(m_stopButton, &QPushButton::clicked, this, &MivChecksumWindowController::stopAction);
    connect(m_exportButton, &QPushButton::clicked, this, &MivChecksumWindowController::exportAction);
    connect(m_closeButton, &QPushButton::clicked, this, &MivChecksumWindowController::cancelAction);

    // The timer is only prepared here; startJob() starts it and jobEnded() stops it, so an idle
    // window doesn't poll.
    m_collectTimer = new QTimer(this);
    m_collectTimer->setInterval(kCollectIntervalMs);
    connect(m_collectTimer, &QTimer::timeout, this, &MivChecksumWindowController::collect);
}

void MivChecksumWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    m_calculateButton->setVisible(!m_verify);
    m_exportButton->setVisible(!m_verify);
    m_verifyButton->setVisible(m_verify);
    m_importButton->setVisible(m_verify);
    m_table->setColumnHidden(MivChecksumTableModel::VerifyColumn, !m_verify);
    MivHighlightStyle::applyFromSettings(m_table);
    // Brings the buttons in line with a tag that was chosen before the window existed.
    setSelectedTag(m_tag);
    const auto context = MivContext::context();
    if (context) {
        const QVariantMap dict = context->dict();
        const QByteArray frame = dict.value(frameKey()).toByteArray();
        if (!frame.isEmpty())
            window()->restoreGeometry(frame);
        // The saved header state also holds which columns are hidden. This is why each mode has
        // its own key: a state saved while calculating, with the outcome column hidden, would
        // otherwise hide it when verifying.
        const QByteArray columns = dict.value(tableKey()).toByteArray();
        if (!columns.isEmpty())
            m_table->horizontalHeader()->restoreState(columns);
    }
    updateControls();
}

void MivChecksumWindowController::updateControls()
{
    if (!isWindowLoaded())
        return;
    const bool running = m_job != nullptr;
    const bool hasRows = !m_model->rows().isEmpty();
    m_stopButton->setVisible(running);
    // After a stop request the job still exists until its completion arrives. The button stays
    // visible but disabled for that time, so the user sees that the request was taken.
    m_stopButton->setEnabled(running && !m_job->stopped());
    m_spinner->setVisible(running || m_importing);
    if (m_verify) {
        m_verifyButton->setVisible(!running);
        m_verifyButton->setEnabled(hasRows && !m_importing);
        m_importButton->setEnabled(!running && !m_importing);
    } else {
        m_calculateButton->setVisible(!running);
        m_exportButton->setEnabled(!running && hasRows);
    }
    // A job's algorithm stays the one it started with.
    for (QAbstractButton* cell : m_checksumAlgorithm->buttons())
        cell->setEnabled(!running && !m_importing);
}

void MivChecksumWindowController::processResult(int response)
{
    // Only asks the job to stop. m_job isn't released here, since that is left to jobEnded() once
    // the run has really ended.
    if (response == kResponseAbort && m_job)
        m_job->stop();
}

void MivChecksumWindowController::closeData()
{
    const auto context = MivContext::context();
    // Without a built window there is no geometry or header to read, and the stored layout is left
    // as it was.
    if (context && isWindowLoaded()) {
        context->setDictObject(window()->saveGeometry(), frameKey());
        context->setDictObject(m_table->horizontalHeader()->saveState(), tableKey());
    }
}

// --- Jobs ---

void MivChecksumWindowController::calculateAction()
{
    if (m_verify || m_job)
        return;
    // The table has to be empty first: apply() appends the job's rows at the end, while later
    // changes address them by number. With 4 old rows left in place, texts meant for the first new
    // row would land on an old one.
    m_model->setRows({});
    startJob(MivChecksumJob::makeCalculation(m_dataFiles, m_tag));
}

void MivChecksumWindowController::verifyAction()
{
    if (!m_verify || m_job || m_importing || m_model->rows().isEmpty())
        return;
    // Old outcomes and errors go before the rows are handed to the job. The error flag can't be
    // taken back by a batch, so a file that failed last time would otherwise stay red even if it
    // now matches.
    m_model->clearOutcomes();
    startJob(
        MivChecksumJob::makeVerification(m_dataFiles.isEmpty() ? nullptr : m_dataFiles.last(), m_model->rows(), m_tag));
}

void MivChecksumWindowController::stopAction()
{
    if (m_job)
        m_job->stop();
    updateControls();
}

void MivChecksumWindowController::startJob(std::shared_ptr<MivChecksumJob> job)
{
    m_job = job;
    // The job is already in m_job but not yet queued, so the hook can still set it up without
    // racing the run.
    if (m_jobHook)
        m_jobHook(*job);
    updateControls();
    // Without a built window there is no timer; the results then reach the model in one go,
    // through the collect() in jobEnded().
    if (m_collectTimer)
        m_collectTimer->start();
    QPointer<MivChecksumWindowController> self(this);
    // The closure shares ownership of the job, so it outlives the window if the window is
    // destroyed during the run.
    auto work = [job] { job->run(); };
    // The end reaches the GUI thread however the work ends.
    auto finish = [self, job] {
        // The window is tested inside the posted block and not on the worker, because it belongs
        // to the GUI thread and may go away before the block runs.
        MivExec::runAsyncOnMainThread([self, job] {
            if (self)
                self->jobEnded(job);
        });
    };
    MivExec::addOperationWithBlock(plat::detail::withCompletion(std::move(work), std::move(finish)),
                                   MivExec::sharedOperationQueue());
}

void MivChecksumWindowController::collect()
{
    if (!m_job)
        return;
    const MivChecksumJob::Batch batch = m_job->take();
    // A batch that carries only a new current row counts as empty, so the table scrolls only when
    // some row was added or changed.
    if (batch.isEmpty())
        return;
    m_model->apply(batch);
    if (m_table && batch.current >= 0)
        m_table->scrollTo(m_model->index(int(batch.current), 0));
    if (!m_verify && m_exportButton)
        updateControls();
}

void MivChecksumWindowController::jobEnded(const std::shared_ptr<MivChecksumJob>& job)
{
    // Acts only on the job the window currently holds, so a completion for another one can't end
    // it.
    if (job != m_job)
        return;
    // Picks up what the job reported after the last timer tick. It must come before m_job is
    // reset, because collect() does nothing without a job.
    collect();
    if (m_collectTimer)
        m_collectTimer->stop();
    // Remembers the algorithm the rows were computed with. If the user runs SHA-256 and then
    // selects MD5, the export still uses the SHA-256 extension and format.
    if (!m_verify)
        m_saveExt = MivChecksumFile::extensionForTag(job->tag());
    m_job.reset();
    updateControls();
    // Emitted last, when the window is idle again, so a slot may start the next job at once.
    Q_EMIT jobFinished();
}

// --- Import ---

void MivChecksumWindowController::importAction()
{
    if (!m_verify || m_job || m_importing)
        return;
    // The table is emptied before the chooser opens, so cancelling the chooser leaves it empty.
    m_model->setRows({});
    updateControls();
    const QString start = plat::Path::fromFileUrl(m_saveURL);
    auto* dialog = new QFileDialog(window(), tr("Import checksums from file"), start);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MivChecksumWindowController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty())
            self->importFile(path);
    });
    // Returns at once, with the choice arriving later through fileSelected. importFile() therefore
    // checks the window's state again.
    dialog->open();
}

void MivChecksumWindowController::importFile(const QString& path)
{
    if (!m_verify || m_job || m_importing)
        return;
    m_model->setRows({});
    // Blocks verification and a second import until the posted block below clears it.
    m_importing = true;
    updateControls();
    struct Result
    {
        QList<MivChecksumLine> lines;
        int tag = 0;
        plat::Error error;
    };
    // Filled on the queue and read on the GUI thread only after the work has ended, so it needs no
    // lock.
    const auto result = std::make_shared<Result>();
    // The selection is copied now, so the worker doesn't read a member of the window.
    const int selected = m_tag;
    // A list may hold tens of megabytes: read and parsed off the GUI thread.
    auto work = [path, selected, result] {
        QByteArray bytes;
        if (!MivChecksumFile::read(path, &bytes, &result->error))
            return;
        const int byName = MivChecksumFile::tagForExtension(MivFileUtils::resolveExtension(path));
        // The extension decides the algorithm if it is a known one; 0 means it isn't, and the
        // selected algorithm is used. A list with the MD5 extension is thus parsed as MD5 even
        // while SHA-1 is selected.
        result->tag = byName ? byName : selected;
        result->lines = MivChecksumFile::parse(bytes, result->tag);
    };
    QPointer<MivChecksumWindowController> self(this);
    auto finish = [self, result] {
        MivExec::runAsyncOnMainThread([self, result] {
            if (!self)
                return;
            // Cleared on failure as well as on success, or the window would stay locked. After a
            // read error the table stays empty and the selected algorithm doesn't change.
            self->m_importing = false;
            if (result->error) {
                MivErrorPresenter::presentError(result->error);
            } else {
                self->setSelectedTag(result->tag);
                QList<MivChecksumRow> rows;
                rows.reserve(result->lines.size());
                for (const MivChecksumLine& line : std::as_const(result->lines))
                    rows.append({line.path, line.name, line.checksum, QString(), false});
                self->m_model->setRows(std::move(rows));
                if (self->m_table && !self->m_model->rows().isEmpty())
                    self->m_table->scrollToBottom();
            }
            self->updateControls();
            // Sent for a failed import too; a listener tells the cases apart by whether there are
            // rows.
            Q_EMIT self->importFinished();
        });
    };
    MivExec::addOperationWithBlock(plat::detail::withCompletion(std::move(work), std::move(finish)),
                                   MivExec::sharedOperationQueue());
}

// --- Export ---

void MivChecksumWindowController::exportAction()
{
    if (m_verify || m_job || m_model->rows().isEmpty())
        return;
    const QString folder = plat::Path::fromFileUrl(m_saveURL);
    const QString ext = m_saveExt.isEmpty() ? MivChecksumFile::extensionForTag(m_tag) : m_saveExt;
    // The extension is added to the full name, so a single file a.iso with the extension md5
    // suggests a.iso.md5, which keeps the original ending visible.
    const QString name =
        (m_saveFileName.isEmpty() ? QStringLiteral("checksums") : m_saveFileName) + QLatin1Char('.') + ext;
    auto* dialog = new QFileDialog(window(), tr("Export checksums to file"), QDir(folder).filePath(name));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MivChecksumWindowController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty())
            self->exportToFile(path);
    });
    dialog->open();
}

void MivChecksumWindowController::exportToFile(const QString& path)
{
    if (m_verify || m_job)
        return;
    // Only rows that got a checksum: "---" and progress texts are no sums.
    QList<MivChecksumLine> lines;
    // The rows are copied into plain lines here on the GUI thread, so the worker never touches the
    // model and later changes to the table don't affect the export.
    for (const MivChecksumRow& row : m_model->rows()) {
        if (row.error || row.checksum.isEmpty() || row.checksum == MivChecksumJob::noChecksumText()
            || row.checksum.startsWith(QLatin1String("<--")))
            continue;
        lines.append({row.path, relativeTo(row.path, m_context), row.checksum});
    }
    // The format follows the algorithm of the last run, held as its extension, and not the ending
    // of the chosen path. The current selection serves only when that extension gives no tag.
    const int tag = MivChecksumFile::tagForExtension(m_saveExt) ? MivChecksumFile::tagForExtension(m_saveExt) : m_tag;
    struct Result
    {
        plat::Error error;
        bool written = false;
    };
    const auto result = std::make_shared<Result>();
    // Through a temporary file: a failed export leaves an older list whole.
    auto work = [path, lines, tag, result] {
        const QByteArray text = MivChecksumFile::text(lines, tag);
        plat::ReplacingFile file(path);
        // The chain stops at the first failing step, so commit() is reached only after the whole
        // text was written, and written is true only if all three succeeded.
        result->written = file.open(&result->error) && file.write(text.constData(), text.size(), &result->error)
                          && file.commit(&result->error);
    };
    QPointer<MivChecksumWindowController> self(this);
    auto finish = [self, result] {
        MivExec::runAsyncOnMainThread([self, result] {
            // The error is shown even if the window has closed in the meantime, because the user
            // would otherwise not learn that the list is missing. Only the signal needs the
            // window.
            if (result->error)
                MivErrorPresenter::presentError(result->error);
            if (self)
                Q_EMIT self->exportFinished(result->written);
        });
    };
    MivExec::addOperationWithBlock(plat::detail::withCompletion(std::move(work), std::move(finish)),
                                   MivExec::sharedOperationQueue());
}
