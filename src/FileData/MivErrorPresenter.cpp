/*
 * Builds error objects from codes, statuses and exceptions, and brings them to one process-wide
 * handler on the main thread. Each present call ends in presentError or presentAsyncError, which
 * drop null errors, ask the calling thread's gate, and then hand doPresentError to the main
 * thread. The handler is shared by all threads under a mutex, while gates form a separate stack
 * per thread. Gates therefore have to be asked before the thread changes.
 */
#include "FileData/MivErrorPresenter.h"

#include "FileData/MivExec.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/PosixError.h"

#include <QCoreApplication>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

constexpr qint64 kExceptionErrorCode = -500;

plat::Mutex g_handlerMutex;
// Held by shared pointer so that a handler can be replaced while a call to it is still running;
// null means that none is set.
std::shared_ptr<const MivErrorPresenter::PresentationHandler> g_handler MIV_GUARDED_BY(g_handlerMutex);

std::shared_ptr<const MivErrorPresenter::PresentationHandler> presentationHandler()
{
    plat::MutexLock guard(g_handlerMutex);
    return g_handler;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("MivErrorPresenter", text);
}

// The exception as a log or alert shows it: its type, and its reason when it
// has one.
QString exceptionDescription(const std::exception& exception)
{
    // Applied to a reference to a polymorphic class, typeid names the object's actual type, so a
    // std::runtime_error passed in as std::exception is still reported as the former.
    const char* mangled = typeid(exception).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below once the text has been
    // copied. On failure the mangled name is used, and freeing a null pointer does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString type = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    const char* what = exception.what();
    if (what && *what)
        return QStringLiteral("%1: %2").arg(type, QString::fromUtf8(what));
    return type;
}

// The reason, or "Error: <exception>" when it has none.
QString exceptionReason(const std::exception& exception)
{
    // An exception whose reason is "disk full" gives just that text; one with a null or empty
    // reason falls back to its type name, so the alert isn't blank.
    const char* what = exception.what();
    if (what && *what)
        return QString::fromUtf8(what);
    return tr("Error: %1").arg(exceptionDescription(exception));
}

} // namespace

void MivErrorPresenter::setPresentationHandler(PresentationHandler handler)
{
    // Declared before the guard, so it is destroyed after the mutex is released. The swap leaves
    // the old handler in it, and whatever that handler's destructor does can't run into this lock.
    // An empty function leaves it null, which removes the handler.
    std::shared_ptr<const PresentationHandler> replacement;
    if (handler)
        replacement = std::make_shared<const PresentationHandler>(std::move(handler));
    plat::MutexLock guard(g_handlerMutex);
    g_handler.swap(replacement);
}

bool MivErrorPresenter::hasPresentationHandler()
{
    plat::MutexLock guard(g_handlerMutex);
    return g_handler != nullptr;
}

plat::Error MivErrorPresenter::makeFileOperationErrorWithCode(qint64 code, const QString& message, const QString& inform)
{
    QString description;
    // Null, not emptiness, marks a text as not given. "Copy failed" with "Disk full" becomes "Copy
    // failed: ", a line break and "Disk full"; a single text is used unchanged.
    if (message.isNull())
        description = inform;
    else if (inform.isNull())
        description = message;
    else
        description = QStringLiteral("%1: \n%2").arg(message, inform);
    // With neither text there is nothing to store; the error then describes
    // itself by domain and code rather than with an empty alert.
    if (description.isNull())
        return plat::Error(QLatin1String(MivFileOperationErrorDomain), code);
    return plat::Error(QLatin1String(MivFileOperationErrorDomain), code, description);
}

plat::Error MivErrorPresenter::makeFileOperationErrorWithCode(qint64 code, const QString& message)
{
    return makeFileOperationErrorWithCode(code, message, QString());
}

plat::Error MivErrorPresenter::makeErrorWithException(const std::exception& exception)
{
    return makeFileOperationErrorWithCode(kExceptionErrorCode, exceptionReason(exception));
}

plat::Error MivErrorPresenter::errorFromStatus(qint32 status, const QString& message)
{
    const QString statusText = osStatusText(status);
    const QString description = message.isNull() ? statusText : QStringLiteral("%1 \n %2").arg(message, statusText);
    return plat::Error(QLatin1String(plat::kOSStatusErrorDomain), status, description);
}

QString MivErrorPresenter::osStatusText(qint32 status)
{
    // Either part may be absent: name N and comment C give "N.  C.", a name alone keeps its
    // trailing blanks, and with neither the text stays null.
    QString text;
    const QString name = plat::statusName(status);
    if (!name.isEmpty())
        text += name + QStringLiteral(".  ");
    const QString comment = plat::statusComment(status);
    if (!comment.isEmpty())
        text += comment + QLatin1Char('.');
    return text;
}

QString MivErrorPresenter::keyringStatusText(qint32 status)
{
    const QString message = plat::securityStatusMessage(status);
    if (!message.isEmpty())
        return message;
    return tr("Keyring error %1.").arg(status);
}

plat::Error MivErrorPresenter::underlyingError(const plat::Error& error)
{
    // Follows the chain until an error has no underlying one; an error without any comes back as a
    // copy of itself.
    plat::Error deepest = error;
    while (const std::optional<plat::Error> next = deepest.underlyingError())
        deepest = *next;
    return deepest;
}

void MivErrorPresenter::presentError(const plat::Error& error)
{
    presentError(error, false);
}

namespace {

// Innermost gate of this thread, linked to the enclosing ones through m_outer; null when the
// thread has none.
thread_local MivErrorPresenter::ThreadGate* t_gate = nullptr;

} // namespace

// Wraps a test that ignores the error into the general form. The lambda captures a copy, because
// the original is moved into m_wanted afterwards. An empty function is turned into an empty filter
// rather than wrapped, since calling it would throw.
MivErrorPresenter::ThreadGate::ThreadGate(std::function<bool()> shows)
    : ThreadGate(shows ? std::function<bool(const plat::Error&)>([shows](const plat::Error&) { return shows(); })
                       : std::function<bool(const plat::Error&)>())
{
    m_wanted = std::move(shows);
}

// m_outer takes the previous gate before the body replaces it. The destructor simply puts that one
// back, so gates must be destroyed on the thread that made them, in reverse order of creation.
MivErrorPresenter::ThreadGate::ThreadGate(std::function<bool(const plat::Error&)> shows)
    : m_shows(std::move(shows))
    , m_outer(t_gate)
{
    t_gate = this;
}

MivErrorPresenter::ThreadGate::~ThreadGate() { t_gate = m_outer; }

bool MivErrorPresenter::userMayBeAsked()
{
    // Unlike gatePasses, this asks the whole stack: one enclosing gate that answers false is
    // enough to refuse. Gates built with an error filter have no m_wanted and are passed over.
    for (const ThreadGate* gate = t_gate; gate; gate = gate->m_outer) {
        if (gate->m_wanted && !gate->m_wanted())
            return false;
    }
    return true;
}

bool MivErrorPresenter::gatePasses(const plat::Error& error)
{
    // Only the innermost gate decides, so an inner gate that lets an error through overrules an
    // outer one that would not. No gate, or one with an empty filter, lets it pass.
    if (!t_gate || !t_gate->m_shows || t_gate->m_shows(error))
        return true;
    MIV_LOG_INFO(
        QStringLiteral("Not shown as an alert (abandoned, or told by its caller): %1").arg(error.description()));
    return false;
}

void MivErrorPresenter::presentError(const plat::Error& error, bool processUnderlying)
{
    // The gate has to be asked here, on the caller's thread: it is thread-local, and inside the
    // lambda the main thread's gates would be found instead.
    if (error.isNull() || !gatePasses(error))
        return;
    MivExec::runOnMainThread([error, processUnderlying] { doPresentError(error, processUnderlying); });
}

void MivErrorPresenter::presentAsyncError(const plat::Error& error, bool processUnderlying)
{
    if (error.isNull() || !gatePasses(error))
        return;
    // The lambda owns a copy of the error, since the caller's object may be gone by the time it
    // runs.
    MivExec::runAsyncOnMainThread([error, processUnderlying] { doPresentError(error, processUnderlying); });
}

void MivErrorPresenter::doPresentError(const plat::Error& error, bool processUnderlying)
{
    if (error.isNull())
        return;
    // The gate has already judged the outer error; only what is shown changes to the deepest one.
    const plat::Error shown = processUnderlying ? underlyingError(error) : error;
    // Taking a copy of the pointer releases the mutex before the call, so a handler may itself
    // replace the handler or present another error without deadlocking on it.
    const std::shared_ptr<const PresentationHandler> handler = presentationHandler();
    if (!handler) {
        // Nobody can show it (no application yet): at least it is on record.
        MIV_LOG_ERROR(shown.description());
        return;
    }
    try {
        (*handler)(shown);
    } catch (...) {
        // The caller goes on as if the alert had been shown.
        MIV_LOG_ERROR(QStringLiteral("Error while presenting error message: %1").arg(shown.description()));
    }
}

void MivErrorPresenter::presentErrorWithCode(qint64 code, const QString& message, const QString& inform)
{
    presentError(makeFileOperationErrorWithCode(code, message, inform));
}

void MivErrorPresenter::presentErrorWithCode(qint64 code, const QString& message)
{
    presentErrorWithCode(code, message, QString());
}

void MivErrorPresenter::showError(qint32 status, const QString& message)
{
    presentError(errorFromStatus(status, message));
}

void MivErrorPresenter::showError(qint32 status)
{
    showError(status, QString());
}

void MivErrorPresenter::presentException(const std::exception& exception)
{
    MIV_LOG_DEBUG(QStringLiteral("PRESENT Exception: %1").arg(exceptionDescription(exception)));
    // The exception's type goes to the log, while the alert gets the reason alone, or the type if
    // there is no reason.
    presentErrorWithCode(kExceptionErrorCode, exceptionReason(exception));
}

void MivErrorPresenter::presentException(const std::exception& exception, const QString& message)
{
    MIV_LOG_DEBUG(QStringLiteral("PRESENT Exception: %1, message: %2").arg(exceptionDescription(exception), message));
    // The caller's message leads and the reason follows it; with a null message the reason stands
    // alone.
    presentErrorWithCode(kExceptionErrorCode, message, exceptionReason(exception));
}
