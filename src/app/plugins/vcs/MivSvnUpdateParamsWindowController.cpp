/*
 * Builds the update sheet, copies its fields into plain values on OK and lets the user pick a
 * revision from the log browser. A pick runs in stages: showLogAction() marks it as running,
 * openLog() fetches the status on a worker, and back on the GUI thread runLogBrowser() shows the
 * browser and, when that closes, clears the mark. The mark keeps the button disabled meanwhile, so
 * two browsers cannot be open for one sheet. The log source may be set before or after the window
 * is built; both paths end in updateShowLog().
 */
#include "app/plugins/vcs/MivSvnUpdateParamsWindowController.h"

#include "FileData/MivExec.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/vcs/MivSvnLogsWindowController.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

MivSvnUpdateParamsWindowController::MivSvnUpdateParamsWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivSvnUpdateParamsWindowController::~MivSvnUpdateParamsWindowController() = default;

QString MivSvnUpdateParamsWindowController::title() const { return tr("Update"); }

void MivSvnUpdateParamsWindowController::addLeadingRows(QWidget*, QFormLayout*) {}

void MivSvnUpdateParamsWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(title());
    auto* layout = new QVBoxLayout(window);
    auto* form = new QFormLayout;
    addLeadingRows(window, form);

    m_revisionChoice = new QButtonGroup(window);
    auto* newest = new QRadioButton(tr("HEAD revision"), window);
    auto* typed = new QRadioButton(tr("Revision:"), window);
    // The ids given here are what checkedId() returns, so revisionChoice() can be compared
    // directly with the constants.
    m_revisionChoice->addButton(newest, kNewestRevision);
    m_revisionChoice->addButton(typed, kTypedRevision);
    newest->setChecked(true);
    m_revisionField = new QLineEdit(window);
    m_revisionField->setObjectName(QStringLiteral("revisionNo"));
    m_showLog = new QPushButton(tr("Show Log"), window);
    m_showLog->setObjectName(QStringLiteral("showLogButton"));
    auto* typedRow = new QHBoxLayout;
    typedRow->addWidget(typed);
    typedRow->addWidget(m_revisionField, 1);
    typedRow->addWidget(m_showLog);
    auto* revision = new QVBoxLayout;
    revision->addWidget(newest);
    revision->addLayout(typedRow);
    form->addRow(tr("Revision"), revision);
    connect(m_revisionChoice, &QButtonGroup::idClicked, this,
            &MivSvnUpdateParamsWindowController::revisionOptionChange);

    m_depthField = new QComboBox(window);
    m_depthField->setObjectName(QStringLiteral("depth"));
    const std::pair<const char*, qint64> depths[] = {{QT_TR_NOOP("Working copy"), kWorkingCopyDepth},
                                                     {QT_TR_NOOP("Empty"), 0},
                                                     {QT_TR_NOOP("Files"), 1},
                                                     {QT_TR_NOOP("Immediates"), 2},
                                                     {QT_TR_NOOP("Infinity"), 3}};
    // Each entry carries its number as item data, and doOk() reads that rather than the text or
    // position: "Files" gives 1 in any language. The first entry, the working copy's depth, is the
    // one selected at the start.
    for (const auto& [name, tag] : depths)
        m_depthField->addItem(tr(name), tag);
    form->addRow(tr("Depth:"), m_depthField);
    m_externalsField = new QCheckBox(tr("Omit externals"), window);
    form->addRow(QString(), m_externalsField);
    m_lastCommitField = new QCheckBox(tr("Set file times to the last commit"), window);
    form->addRow(QString(), m_lastCommitField);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), window);
    auto* ok = new QPushButton(tr("OK"), window);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &MivModalWindowController::cancelAction);
    // OK goes through doOk() rather than straight to okAction(), so that the values are taken over
    // before the sheet ends.
    connect(ok, &QPushButton::clicked, this, &MivSvnUpdateParamsWindowController::doOk);
    connect(m_showLog, &QPushButton::clicked, this, &MivSvnUpdateParamsWindowController::showLogAction);
    // setChecked() above emits no idClicked, so the field's first enabled state has to be set by
    // hand.
    revisionOptionChange();
    // A log source set before the window existed found no button to enable; this catches up.
    updateShowLog();
}

void MivSvnUpdateParamsWindowController::setLogSource(std::shared_ptr<MivSvnDataManager> manager, const QString& path)
{
    m_manager = std::move(manager);
    m_logPath = path;
    updateShowLog();
}

MivSvnLogsWindowController* MivSvnUpdateParamsWindowController::logsController() const { return m_logs.data(); }

void MivSvnUpdateParamsWindowController::updateShowLog()
{
    // The button exists only once the window is built; until then a call changes nothing.
    if (m_showLog)
        m_showLog->setEnabled(m_manager && m_manager->svnClient() && !m_picking);
}

void MivSvnUpdateParamsWindowController::showLogAction()
{
    // The conditions are the same as for the enabled button, repeated because this method can also
    // be called directly.
    if (!m_manager || !m_manager->svnClient() || m_picking)
        return;
    // Set before openLog(), because that may return long before a browser opens. An override of
    // openLog() must therefore end in runLogBrowser(), with null if there is nothing to show, or
    // the button stays disabled.
    m_picking = true;
    updateShowLog();
    openLog();
}

void MivSvnUpdateParamsWindowController::openLog()
{
    // Client and path are taken here, on the GUI thread, so the worker reads no member of a sheet
    // that may be gone by then.
    const auto client = m_manager->svnClient();
    const QString path = m_logPath;
    QPointer<MivSvnUpdateParamsWindowController> self(this);
    // Asking for the status runs svn: not on the GUI thread.
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self, client, path] {
        ISvnStatusPtr status;
        QString error;
        try {
            // An empty path leaves the status null, which ends the pick below without a browser.
            if (!path.isEmpty())
                status = client->statusForPath(path, &error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Back to the GUI thread, where the sheet is tested and the browser created; the sheet may
        // have been destroyed during the query.
        MivExec::runOnMainThreadAsync([self, status, error] {
            if (!self)
                return;
            // No record (or one of an unversioned item), no log: the sheet
            // stays as it was.
            if (!status)
                MIV_LOG_DEBUG(QStringLiteral("SVN: no status for the log: %1").arg(error));
            const bool hasLog = status && status->isManaged();
            self->runLogBrowser(hasLog ? new MivSvnLogsWindowController(status, true, self.data()) : nullptr);
        });
    });
}

void MivSvnUpdateParamsWindowController::runLogBrowser(MivSvnLogsWindowController* browser)
{
    // Nothing to show: the pick ends here and the button becomes usable again.
    if (!browser) {
        m_picking = false;
        updateShowLog();
        return;
    }
    const auto client = m_manager->svnClient();
    // The browser makes itself the client's delegate while it runs.
    const auto kept = client->delegate();
    m_logs = browser;
    QPointer<MivSvnUpdateParamsWindowController> self(this);
    QPointer<MivSvnLogsWindowController> guard(browser);
    browser->showModalForManager(m_manager, window(), [self, guard, client, kept](int response) {
        // Comes before the test of the sheet, so the client gets its earlier delegate back even if
        // the sheet has gone.
        client->setDelegate(kept);
        // Stays empty when the browser was cancelled or no entry was selected, and the field then
        // keeps its text. Revision 0 still counts as a pick.
        std::optional<qint64> picked;
        if (guard) {
            if (response == kResponseStop) {
                if (const auto entry = guard->selectedData())
                    picked = entry->data.revision;
            }
            guard->deleteLater();
        }
        if (!self)
            return;
        self->m_logs = nullptr;
        // The field takes the revision; the choice is the user's.
        if (picked)
            self->m_revisionField->setText(QString::number(*picked));
        self->m_picking = false;
        self->updateShowLog();
    });
}

void MivSvnUpdateParamsWindowController::setRevisionChoice(int tag)
{
    // The result is not used; the call stands first because the button group below is null until
    // loadWindow() has run.
    window();
    // An unknown tag finds no button and leaves the choice as it was.
    if (QAbstractButton* button = m_revisionChoice->button(tag))
        button->setChecked(true);
    // A button checked from code emits no idClicked, so the field is updated directly.
    revisionOptionChange();
}

int MivSvnUpdateParamsWindowController::revisionChoice() const
{
    // Before the window exists the answer is the choice the sheet starts with.
    return m_revisionChoice ? m_revisionChoice->checkedId() : kNewestRevision;
}

void MivSvnUpdateParamsWindowController::revisionOptionChange()
{
    m_revisionField->setEnabled(revisionChoice() != kNewestRevision);
}

void MivSvnUpdateParamsWindowController::doOk()
{
    window();
    // Holds the tick of "Omit externals", so true means that externals are left out.
    m_externals = m_externalsField->isChecked();
    m_depth = m_depthField->currentData().toLongLong();
    m_lastCommitDate = m_lastCommitField->isChecked();
    // Subclass fields are taken in before the revision is worked out; revision() still has its
    // earlier value during this call.
    fillProperties();
    // The newest revision is the fallback, replaced just by a typed number from 0 up. With the
    // second choice set, " 42 " gives 42, while "-5", "r42" and an empty field give -1.
    m_revision = -1;
    if (revisionChoice() == kTypedRevision) {
        bool numeric = false;
        const qint64 typed = m_revisionField->text().trimmed().toLongLong(&numeric);
        if (numeric && typed >= 0)
            m_revision = typed;
    }
    okAction();
}
