/*
 * Holds the process-wide hooks through which settings code reaches the GUI: dialogs, window
 * factories and the tab style registrar. Setters store the hooks in one mutex-guarded record.
 * Users copy a hook out under the lock and call it after release, so a slow dialog blocks no other
 * thread here. The connection editor, the host key question and window creation are passed to the
 * main thread, while the authentication dialog is called on the caller's own thread. A dialog or
 * factory that was not set yields null.
 */
#include "app/settings/MivContext.h"

#include "FileData/MivExec.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/settings/MivUpdateCheckAdapter.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Semaphore.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

namespace {

struct Services
{
    plat::Mutex lock;
    std::function<void(const QString&)> tabStyleRegistrar MIV_GUARDED_BY(lock);
    bool initialized MIV_GUARDED_BY(lock) = false;
    // Speaks for the current registrar only: installing another clears it.
    bool tabStylesRegistered MIV_GUARDED_BY(lock) = false;
    MivContext::ModifyServiceDataDialog modifyServiceData MIV_GUARDED_BY(lock);
    MivContext::AuthenticateDialog authenticate MIV_GUARDED_BY(lock);
    MivContext::WindowFactory progressPopover MIV_GUARDED_BY(lock);
    MivContext::WindowFactory ftpTranscript MIV_GUARDED_BY(lock);
};

Services& services()
{
    // Built on first use; C++ makes that initialization safe when several threads arrive together.
    static Services s;
    return s;
}

// Registers the tab styles once both the class has been used and the tab
// bar has installed its registrar, whichever comes last.
void registerTabStylesWhenReady()
{
    // Called from a copy after the lock is released, so a registrar that calls back into these
    // functions does not wait on a lock its own thread holds.
    std::function<void(const QString&)> registrar;
    {
        Services& s = services();
        plat::MutexLock lock(s.lock);
        if (!s.initialized || s.tabStylesRegistered || !s.tabStyleRegistrar)
            return;
        // Set in the same locked section as the test, so of two threads arriving together only one
        // goes on to register.
        s.tabStylesRegistered = true;
        registrar = s.tabStyleRegistrar;
    }
    for (const QString& name : MivContext::tabStyleClassNames())
        registrar(name);
}

template <typename T>
T copyUnderLock(T Services::*member)
{
    Services& s = services();
    plat::MutexLock lock(s.lock);
    return s.*member;
}

// T is deduced from both arguments, so the value must already have the field's exact type; a bare
// lambda would not compile.
template <typename T>
void setUnderLock(T Services::*member, T value)
{
    Services& s = services();
    plat::MutexLock lock(s.lock);
    s.*member = std::move(value);
}

} // namespace

QStringList MivContext::tabStyleClassNames()
{
    return {QStringLiteral("MivFlatTabStyle"), QStringLiteral("MivCardTabStyle"), QStringLiteral("MivUnifiedTabStyle")};
}

void MivContext::initialize()
{
    {
        Services& s = services();
        plat::MutexLock lock(s.lock);
        if (s.initialized)
            return;
        s.initialized = true;
    }
    registerTabStylesWhenReady();
}

void MivContext::setTabStyleRegistrar(std::function<void(const QString&)> registrar)
{
    {
        Services& s = services();
        plat::MutexLock lock(s.lock);
        s.tabStyleRegistrar = std::move(registrar);
        // A new registrar (a new tab bar class, or a test) gets the styles too.
        s.tabStylesRegistered = false;
    }
    // With a registrar set before initialize(), this call does nothing and initialize() registers
    // the three names; set afterwards, it registers them here.
    registerTabStylesWhenReady();
}

namespace {

// A completion that answers exactly once: called, or, when every copy is
// dropped uncalled (a dialog destroyed unanswered, a task the main loop
// never ran), with null as the last copy goes. Whoever waits for it is
// always answered.
std::function<void(std::shared_ptr<MivServiceData>)> answeredOnce(
    IMivFileDataGuiHandler::ServiceDataCompletion completion)
{
    struct Once
    {
        IMivFileDataGuiHandler::ServiceDataCompletion completion;
        std::atomic<bool> answered{false};
        void answer(const std::shared_ptr<MivServiceData>& edited)
        {
            // exchange returns the former value: the first answer sees false and runs the
            // completion, and the later one from the destructor sees true and stops.
            if (!answered.exchange(true) && completion)
                completion(edited);
        }
        ~Once() { answer(nullptr); }
    };
    // Copies of the returned function share this one object, and with it the answered flag.
    auto once = std::make_shared<Once>();
    once->completion = std::move(completion);
    return [once](std::shared_ptr<MivServiceData> edited) { once->answer(edited); };
}

} // namespace

std::shared_ptr<MivServiceData> MivContext::modifyServiceData(const std::shared_ptr<MivServiceData>& serviceData)
{
    // The editor runs on the main thread, so waiting there would block the very thread that has to
    // produce the answer.
    if (MivExec::isMainThread()) {
        MIV_LOG_ERROR(QStringLiteral("The connection editor cannot be waited for on the GUI thread"));
        return nullptr;
    }
    // Shared with the completion, so the semaphore outlives a signal() still finishing when the
    // waiter wakes and returns.
    struct Answer
    {
        plat::Semaphore done;
        plat::Mutex lock;
        std::shared_ptr<MivServiceData> edited MIV_GUARDED_BY(lock);
    };
    auto answer = std::make_shared<Answer>();
    modifyServiceDataAsync(serviceData, [answer](const std::shared_ptr<MivServiceData>& edited) {
        {
            plat::MutexLock lock(answer->lock);
            answer->edited = edited;
        }
        answer->done.signal();
    });
    // Without a registered dialog the completion has already run inside the call above; the
    // semaphore keeps that signal, so the wait ends at once.
    answer->done.wait();
    plat::MutexLock lock(answer->lock);
    return answer->edited;
}

void MivContext::modifyServiceDataAsync(const std::shared_ptr<MivServiceData>& serviceData,
                                        ServiceDataCompletion completion)
{
    auto once = answeredOnce(std::move(completion));
    const auto dialog = copyUnderLock(&Services::modifyServiceData);
    if (!dialog) {
        once(nullptr);
        return;
    }
    // Captured by value because the caller may have returned before the main loop runs this.
    MivExec::runOnMainThreadAsync([dialog, serviceData, once] { dialog(serviceData, once); });
}

std::shared_ptr<MivAuthDataObject> MivContext::authenticate(const std::shared_ptr<MivAuthDataObject>& authData, bool showUserData)
{
    const auto dialog = copyUnderLock(&Services::authenticate);
    return dialog ? dialog(authData, showUserData) : nullptr;
}

IMivFileDataGuiHandler::HostKeyAnswer MivContext::askAboutUnknownHostKey(const QString& message, const QString& info)
{
    // Starts as the value that maps to Cancel below.
    int response = MivAlert::kSecondButtonReturn;
    MivExec::runOnMainThread([&] {
        const auto tr = [](const char* text) { return QCoreApplication::translate("MivContext", text); };
        std::unique_ptr<MivAlert> alert(
            MivAlertUtils::makeAlertWithMessage(message, info, tr("YES"), tr("Cancel"), tr("NO"), QString()));
        // Return connects once and stores nothing: trusting a key for good
        // takes a deliberate choice.
        alert->setReturnButton(2);
        response = alert->runModal();
    });
    // Only the first and third buttons allow the connection; every other response counts as
    // Cancel.
    switch (response) {
    case MivAlert::kFirstButtonReturn:
        return HostKeyAnswer::Trust;
    case MivAlert::kThirdButtonReturn:
        return HostKeyAnswer::ConnectOnce;
    default:
        return HostKeyAnswer::Cancel;
    }
}

void MivContext::showWarning(const QString& message, const QString& info)
{
    MivAlertUtils::showWarningMessage(message, info);
}

void MivContext::setModifyServiceDataDialog(ModifyServiceDataDialog dialog)
{
    setUnderLock(&Services::modifyServiceData, std::move(dialog));
}

void MivContext::setAuthenticateDialog(AuthenticateDialog dialog)
{
    setUnderLock(&Services::authenticate, std::move(dialog));
}

// The slot is a QPointer, which turns null when its window is destroyed, so the next call builds a
// new one. Testing it on the GUI thread keeps two workers from both creating a window.
QObject* MivContext::lazyWindow(QPointer<QObject>& slot, const WindowFactory& factory)
{
    if (!factory)
        return nullptr;
    QObject* window = nullptr;
    // Widgets are made and touched on the GUI thread only; a worker waits
    // for it there (it holds none of our locks meanwhile).
    MivExec::runOnMainThread([&slot, &factory, &window] {
        if (!slot)
            slot = factory();
        window = slot.data();
    });
    return window;
}

QObject* MivContext::progressPopover()
{
    // The copied factory is a temporary that lives until lazyWindow returns, so the reference
    // captured there stays valid.
    return lazyWindow(m_progressPopover, copyUnderLock(&Services::progressPopover));
}

QObject* MivContext::ftpTranscript()
{
    return lazyWindow(m_ftpTranscript, copyUnderLock(&Services::ftpTranscript));
}

// A window that still exists is kept; the new factory is used once that window is gone.
void MivContext::setProgressPopoverFactory(WindowFactory factory)
{
    setUnderLock(&Services::progressPopover, std::move(factory));
}

void MivContext::setFtpTranscriptFactory(WindowFactory factory)
{
    setUnderLock(&Services::ftpTranscript, std::move(factory));
}
