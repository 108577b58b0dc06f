/*
 * Applies a mode, owner and group to a list of items while a small dialog shows the path being
 * handled. process() takes the items in order: local ones go to an attribute walk, others are
 * changed and descended into by processItem(). Cancelling sets an atomic flag that both routes
 * check, and the first error ends the whole run. The current path and the last failure are shared
 * between the work and the window under one lock.
 */
#include "app/filetools/MivPermsApplyWindowController.h"

#include "FileData/Local/MivLocalAttributes.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "platform/Log.h"
#include "platform/PosixError.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

MivPermsApplyWindowController::MivPermsApplyWindowController(MivPermsRequest request, QObject* parent)
    : MivProcessWindowController(parent)
    , m_request(std::move(request))
{
}

MivPermsApplyWindowController::~MivPermsApplyWindowController()
{
    // The work reads this object's request.
    dropPendingWork();
}

// Returns a copy taken under the lock, as the work may be writing the error.
plat::Error MivPermsApplyWindowController::failure() const
{
    plat::MutexLock guard(m_lock);
    return m_failure;
}

QString MivPermsApplyWindowController::currentPath() const
{
    plat::MutexLock guard(m_lock);
    return m_currentPath;
}

// Only stores the path; the window's timer fetches it. The work therefore never touches the label,
// however fast the paths change.
void MivPermsApplyWindowController::setCurrentPath(const QString& path)
{
    plat::MutexLock guard(m_lock);
    m_currentPath = path;
}

void MivPermsApplyWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Permissions"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Changing permissions…"), window));
    m_pathLabel = new QLabel(window);
    m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
    m_pathLabel->setMinimumWidth(360);
    layout->addWidget(m_pathLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivPermsApplyWindowController::cancelAction);
    layout->addWidget(buttons);
    auto* timer = new QTimer(window);
    // Ten reads a second; paths that pass between two ticks are not shown.
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, [this] {
        if (m_pathLabel)
            m_pathLabel->setText(currentPath());
    });
    timer->start();
}

void MivPermsApplyWindowController::abortModal()
{
    // Set before the base class acts, so the work can see the request at its next check.
    m_cancelled.store(true);
    MivProcessWindowController::abortModal();
}

void MivPermsApplyWindowController::process()
{
    // The dialog ends even when the work throws.
    auto finish = qScopeGuard([this] { MivProcessWindowController::process(); });
    for (const MivFileDataPtr& item : m_request.items) {
        if (m_cancelled.load())
            return;
        plat::Error failure;
        if (!processPosix(m_request.posix, m_request.option, item, &failure)) {
            // A cancelled run also returns false, but with ECANCELED, which is neither kept nor
            // shown.
            if (failure && !failure.is(plat::kPosixErrorDomain, ECANCELED)) {
                {
                    // The inner block releases the lock before the alert; held through it, the
                    // lock would stall the timer's currentPath().
                    plat::MutexLock guard(m_lock);
                    m_failure = failure;
                }
                MivErrorPresenter::presentError(failure);
            }
            // Later items are left untouched, and changes already made are not undone.
            return;
        }
    }
}

// A null item counts as done. With errorRes the error is logged and handed to the caller to
// present; without it, it is presented here.
bool MivPermsApplyWindowController::processPosix(quint64 posix, int option, const MivFileDataPtr& item,
                                                 plat::Error* errorRes)
{
    if (!item)
        return true;
    plat::Error failure;
    const bool local = dynamic_cast<const MivLocalFileData*>(item.get()) != nullptr;
    const bool done = local ? processLocal(posix, option, item, failure) : processItem(posix, option, item, failure);
    // Also after a failure, since the walk may have changed part of the tree before it stopped.
    if (local)
        item->refresh();
    if (done)
        return true;
    if (failure.isNull())
        return false;
    if (errorRes) {
        *errorRes = failure;
        MIV_LOG_ERROR(
            QStringLiteral("Error with processing posix for file: %1: %2").arg(item->pathKey(), failure.description()));
    } else {
        MivErrorPresenter::presentError(failure);
    }
    return false;
}

bool MivPermsApplyWindowController::processLocal(quint64 posix, int option, const MivFileDataPtr& item,
                                                 plat::Error& failure)
{
    MivLocalAttributes::Change change;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
    // becomes 0644.
    change.mode = quint32(posix & 07777);
    // A title that gives no record leaves the owner unset in the change; the group below works the
    // same way.
    if (const auto owner = MivLocalFileData::recordIdForTitle(m_request.userTitle))
        change.owner = quint32(owner->first);
    if (const auto group = MivLocalFileData::recordIdForTitle(m_request.groupTitle))
        change.group = quint32(group->first);
    // The option is forced into 0 to 3 before it becomes an enum value: 7 turns into 3, -1 into 0.
    const MivLocalAttributes::WalkFailure walked = MivLocalAttributes::walk(
        item->sourcePath(), MivLocalAttributes::Scope(qBound(0, option, 3)), change,
        [this] { return m_cancelled.load(); }, [this](const QString& path) { setCurrentPath(path); });
    if (walked.error == 0)
        return true;
    // Cancellation keeps its plain POSIX code, because process() recognises it by that.
    failure = walked.error == ECANCELED ? plat::posixError(ECANCELED, walked.path)
                                        : plat::errorFromErrno(walked.error, plat::FileAccess::Writing, walked.path);
    return false;
}

// Works depth first, the item before its children; a failure anywhere returns false through every
// level.
bool MivPermsApplyWindowController::processItem(quint64 posix, int option, const MivFileDataPtr& item,
                                                plat::Error& failure)
{
    if (m_cancelled.load()) {
        failure = plat::posixError(ECANCELED, item->pathKey());
        return false;
    }
    setCurrentPath(item->pathKey());
    // A link is treated as a leaf, so the descent cannot leave the tree or loop through it.
    const bool enterable = item->folder() && !item->link();
    // Option 0 changes just this item, 3 everything below as well, 1 only what cannot be entered,
    // 2 only folders. With option 1, a folder holding one file is itself skipped, then listed, and
    // the file is changed.
    const bool here = option == 0 || option == 3 || (option == 1 && !enterable) || (option == 2 && enterable);
    if (here && !item->updatePosix(qint64(posix), m_request.userTitle, m_request.groupTitle, &failure))
        return false;
    if (option <= 0 || !enterable)
        return true;
    plat::Error listing;
    const QList<MivFileDataPtr> children = item->listElements(true, MivFileCallback(), &listing);
    if (listing) {
        failure = listing;
        return false;
    }
    for (const MivFileDataPtr& child : children) {
        if (!processItem(posix, option, child, failure))
            return false;
    }
    return true;
}
