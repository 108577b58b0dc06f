#include "app/filetools/MivProcessWindowController.h"

#include "FileData/MivExec.h"
#include "app/shell/MivApplication.h"
#include "platform/Log.h"
#include "platform/TaskGuard.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>

#include <chrono>

// The work's hold on its dialog. The dialog normally outlives its work (its
// deletion waits for the work's end); an owner that destroys it directly
// drops the work that has not started, and running work is its fault.
struct MivProcessWindowController::WorkGate
{
    plat::Mutex lock;
    bool ownerGone MIV_GUARDED_BY(lock) = false;
    int running MIV_GUARDED_BY(lock) = 0;
};

MivProcessWindowController::MivProcessWindowController(QObject* parent)
    : MivModalWindowController(parent), m_workGate(std::make_shared<WorkGate>())
{
}

MivProcessWindowController::~MivProcessWindowController()
{
    dropPendingWork();
    plat::MutexLock guard(m_workGate->lock);
    if (m_workGate->running > 0)
        MIV_LOG_ERROR(QStringLiteral("%1 was destroyed while its work runs; owners let go with deleteLater()")
                          .arg(QLatin1String(metaObject()->className())));
}

void MivProcessWindowController::dropPendingWork()
{
    plat::MutexLock guard(m_workGate->lock);
    m_workGate->ownerGone = true;
}

int MivProcessWindowController::result() const
{
    plat::MutexLock guard(m_lock);
    return m_result;
}

bool MivProcessWindowController::aborted() const
{
    plat::MutexLock guard(m_lock);
    return m_aborted;
}

void MivProcessWindowController::processResult(int response)
{
    {
        plat::MutexLock guard(m_lock);
        m_result = response;
        if (response == kResponseAbort)
            m_aborted = true;
    }
    m_showTimer.stop();
    m_resultFinal = true;
    // Finishes after the run's last hooks (window out, closeData).
    QPointer<MivProcessWindowController> self(this);
    MivExec::runAsyncOnMainThread([self] {
        if (self)
            self->finishIfDone();
    });
}

void MivProcessWindowController::stopModal()
{
    QPointer<MivProcessWindowController> self(this);
    MivExec::runOnMainThreadAsync([self] {
        if (self)
            self->stopOnMainThread();
    });
}

void MivProcessWindowController::stopOnMainThread()
{
    m_stopAsked = true;
    if (m_showTimer.isActive()) {
        // Never shown: the work ended within the show delay.
        m_showTimer.stop();
        {
            plat::MutexLock guard(m_lock);
            m_result = kResponseStop;
        }
        m_resultFinal = true;
        finishIfDone();
        return;
    }
    MivModalWindowController::stopModal();
}

void MivProcessWindowController::process()
{
    stopModal();
}

void MivProcessWindowController::startWhenKeyWindow(bool whenKeyWindow, CompletionHandler completion)
{
    {
        plat::MutexLock guard(m_lock);
        m_result = 0;
        m_aborted = false;
    }
    m_completion = std::move(completion);
    m_started = true;
    m_resultFinal = false;
    m_stopAsked = false;
    m_workOfStartEnded = false;
    ++m_pendingWork;
    const quint64 startId = ++m_startId;

    QPointer<MivProcessWindowController> self(this);
    const std::shared_ptr<WorkGate> gate = m_workGate;
    // The end reaches the GUI thread however the work ends: returned, threw,
    // or dropped by the queue without running.
    auto work = plat::detail::withCompletion(
        [this, gate] {
            {
                plat::MutexLock guard(gate->lock);
                if (gate->ownerGone)
                    return;
                ++gate->running;
            }
            const auto release = qScopeGuard([&gate] {
                plat::MutexLock guard(gate->lock);
                --gate->running;
            });
            process();
        },
        [self, startId] {
            MivExec::runAsyncOnMainThread([self, startId] {
                if (self)
                    self->workEnded(startId);
            });
        });

    QWidget* mainWindow = MivApplication::mainWindow();
    if (whenKeyWindow && (!mainWindow || QApplication::activeWindow() != mainWindow)) {
        backgroundProcess();
        MivExec::addOperationWithBlock(std::move(work), MivExec::sharedOperationQueue());
        return;
    }

    const auto delay = std::chrono::milliseconds(qint64(m_showTime * 1000.0));
    m_showTimer.start(delay, [self] {
        if (self)
            self->showModalAsync(nullptr, {});
    });
    MivExec::addOperationWithBlock(std::move(work), MivExec::sharedOperationQueue());
}

void MivProcessWindowController::whenIdle(std::function<void()> done)
{
    if (!done)
        return;
    if (m_pendingWork == 0) {
        done();
        return;
    }
    m_idleWaiters.push_back(std::move(done));
}

void MivProcessWindowController::workEnded(quint64 startId)
{
    --m_pendingWork;
    if (m_pendingWork == 0 && !m_idleWaiters.empty()) {
        // After this turn's own bookkeeping: a waiter may let the dialog go.
        MivExec::runAsyncOnMainThread([waiters = std::exchange(m_idleWaiters, {})] {
            for (const auto& waiter : waiters)
                waiter();
        });
    }
    if (m_deleteWhenIdle) {
        if (m_pendingWork == 0)
            deleteLater();
        return;
    }
    if (startId != m_startId)
        return;
    m_workOfStartEnded = true;
    // Work that threw before it ended the dialog ends it here.
    if (m_started && !m_resultFinal && !m_stopAsked)
        stopOnMainThread();
    finishIfDone();
}

void MivProcessWindowController::finishIfDone()
{
    // A cancelled dialog finishes while its work goes on; otherwise the
    // answer waits for the work's end, so the owner may drop the dialog then.
    if (!m_started || !m_resultFinal || !(m_workOfStartEnded || aborted()))
        return;
    m_started = false;
    CompletionHandler completion = std::move(m_completion);
    m_completion = {};
    if (completion)
        completion(result());
}

bool MivProcessWindowController::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete && m_pendingWork > 0) {
        // The owner let go, but the work still runs process() on this dialog:
        // it goes when the work ended. Meanwhile it shows and answers nothing.
        m_deleteWhenIdle = true;
        m_showTimer.stop();
        m_started = false;
        m_completion = {};
        dropRun();
        return true;
    }
    return MivModalWindowController::event(event);
}
