#pragma once

#include "platform/Error.h"

#include <QString>

#include <exception>
#include <functional>

// Domain of every error the program itself raises (a literal, so static
// initialisers elsewhere may use it).
inline constexpr const char* MivFileOperationErrorDomain = "com.quorvex.MivFileOperationErrorDomain";

// The single way the program shows an error to the user, and the factory of
// the errors of its own domain. A null QString stands for "no message".
class MivErrorPresenter
{
public:
    // Shows an error to the user and returns once it has been dismissed.
    // Runs on the main thread. The application installs its alert here.
    using PresentationHandler = std::function<void(const plat::Error&)>;

    MivErrorPresenter() = delete;

    static void setPresentationHandler(PresentationHandler handler);
    static bool hasPresentationHandler();

    // While a gate lives on a thread, the errors that thread presents are
    // shown only as long as its predicate answers true, and logged
    // otherwise: work the user has abandoned (a cancelled connect) ends
    // without an alert about it. A predicate that is handed the error may
    // also keep it, for a caller that tells it in its own words instead of
    // an alert. Gates nest; the innermost decides.
    //
    // A gate made with the plain predicate says whether the work is still
    // wanted at all: once any such gate of the thread answers false, the
    // thread asks the user nothing more either (userMayBeAsked), so no
    // log-in window or host-key question comes up for abandoned work.
    class ThreadGate
    {
    public:
        explicit ThreadGate(std::function<bool()> shows);
        explicit ThreadGate(std::function<bool(const plat::Error&)> shows);
        ~ThreadGate();
        ThreadGate(const ThreadGate&) = delete;
        ThreadGate& operator=(const ThreadGate&) = delete;

    private:
        friend class MivErrorPresenter;
        std::function<bool(const plat::Error&)> m_shows;
        std::function<bool()> m_wanted;
        ThreadGate* m_outer;
    };
    // False on a thread whose work a gate says is no longer wanted.
    static bool userMayBeAsked();

    // Building errors (any thread).
    static plat::Error makeFileOperationErrorWithCode(qint64 code, const QString& message, const QString& inform);
    static plat::Error makeFileOperationErrorWithCode(qint64 code, const QString& message);
    static plat::Error makeErrorWithException(const std::exception& exception);
    static plat::Error errorFromStatus(qint32 status, const QString& message);
    static QString osStatusText(qint32 status);
    static QString keyringStatusText(qint32 status);
    static plat::Error underlyingError(const plat::Error& error);

    // Presenting errors. The synchronous forms wait, off the main thread,
    // until the user has dismissed the alert. A null error is ignored.
    static void presentError(const plat::Error& error);
    static void presentError(const plat::Error& error, bool processUnderlying);
    static void presentAsyncError(const plat::Error& error, bool processUnderlying);
    static void doPresentError(const plat::Error& error, bool processUnderlying);
    static void presentErrorWithCode(qint64 code, const QString& message, const QString& inform);
    static void presentErrorWithCode(qint64 code, const QString& message);
    static void showError(qint32 status, const QString& message);
    static void showError(qint32 status);
    static void presentException(const std::exception& exception);
    static void presentException(const std::exception& exception, const QString& message);

private:
    // False, with a log line, when the thread's gate holds the error back.
    static bool gatePasses(const plat::Error& error);
};
