#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "platform/Mutex.h"
#include "platform/TimerSource.h"

#include <functional>
#include <memory>
#include <vector>

// A modal window in front of a piece of work that runs on the shared
// operation queue. The window shows up only when the work takes longer than
// showTime(); work that ends sooner finishes without it ever appearing.
//
// Nothing here waits: start() returns at once and the dialog finishes in a
// task on the GUI thread. The work runs process() on this object, so the
// dialog outlives it: an owner lets go with deleteLater() (Deleter does so
// for a unique_ptr), and a dialog whose work still runs (a cancelled one)
// stays until the work ended and is then deleted on the GUI thread.
class MivProcessWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    static constexpr double kDefaultShowTime = 0.9;

    // For an owner that holds the dialog in a unique_ptr.
    struct Deleter
    {
        void operator()(QObject* object) const
        {
            if (object)
                object->deleteLater();
        }
    };

    explicit MivProcessWindowController(QObject* parent = nullptr);
    ~MivProcessWindowController() override;

    // Seconds before the window is shown.
    double showTime() const { return m_showTime; }
    void setShowTime(double seconds) { m_showTime = seconds; }
    // The answer of the last start once it finished; 0 before.
    int result() const;
    bool aborted() const;
    // True from start() until its completion ran.
    bool isStarted() const { return m_started; }
    // True while work of this dialog is queued or runs.
    bool hasWork() const { return m_pendingWork > 0; }
    // Runs done on the GUI thread once no work of this dialog is queued or
    // runs: at once when there is none, else after the last work ended (a
    // cancelled dialog's completion comes while its work finishes its
    // step; a report or a refresh waits here for the work's end).
    void whenIdle(std::function<void()> done);

    // With true while the main window is not the active window: goes to the
    // background at once and the work runs without a window. Otherwise the
    // window is shown after showTime() unless the work ended by then. Returns
    // at once; the completion runs on the GUI thread with result() once the
    // work ended, or once the dialog was cancelled while the work goes on.
    // GUI thread; one start at a time.
    void startWhenKeyWindow(bool whenKeyWindow, CompletionHandler completion = {});
    void start(CompletionHandler completion = {}) { startWhenKeyWindow(false, std::move(completion)); }

    // The work; runs on the shared operation queue. Subclasses do theirs
    // first and then call this, which ends the dialog with OK. Work that
    // throws ends the dialog with OK too.
    virtual void process();

    void stopModal() override;
    // Records the answer; subclasses that override it call it.
    void processResult(int response) override;

protected:
    // Drops work that has not started yet. Destructors of subclasses whose
    // process() uses their own members call it first, for an owner that
    // destroys the dialog directly instead of through deleteLater().
    void dropPendingWork();

    bool event(QEvent* event) override;

private:
    struct WorkGate;

    void stopOnMainThread();
    void workEnded(quint64 startId);
    void finishIfDone();

    double m_showTime = kDefaultShowTime;
    mutable plat::Mutex m_lock;
    int m_result MIV_GUARDED_BY(m_lock) = 0;
    bool m_aborted MIV_GUARDED_BY(m_lock) = false;

    // GUI thread only.
    plat::SingleShotTimer m_showTimer;
    CompletionHandler m_completion;
    quint64 m_startId = 0;
    bool m_started = false;
    bool m_resultFinal = false;
    bool m_stopAsked = false;
    bool m_workOfStartEnded = false;
    int m_pendingWork = 0;
    bool m_deleteWhenIdle = false;
    std::vector<std::function<void()>> m_idleWaiters;

    const std::shared_ptr<WorkGate> m_workGate;
};
