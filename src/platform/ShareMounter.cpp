// GLib's headers first and without Qt's "signals" keyword, which a member of
// theirs would otherwise turn into "public".
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/ShareMounter.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/Wait.h"

#include <QCoreApplication>

#include <memory>

namespace plat {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ShareMounter", text); }

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree
{
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GSourceUnref
{
    void operator()(GSource* source) const { g_source_unref(source); }
};
struct GErrorFree
{
    void operator()(GError* error) const { g_error_free(error); }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectUnref>;
using GSourcePtr = std::unique_ptr<GSource, GSourceUnref>;
using GText = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

Error mountError(ShareMounter::Code code, const QString& reason)
{
    return Error(QLatin1String(kShareMountErrorDomain), code, reason);
}

bool onMainThread()
{
    const MainDispatcher* main = MainDispatcher::instance();
    return main && main->isMainThread();
}

// The thread's own main context for the length of one call: GIO delivers
// the results of the calls made meanwhile there, and only there.
class PrivateContext
{
public:
    PrivateContext()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context);
    }
    ~PrivateContext()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

    GMainContext* get() const { return m_context; }

    // Turns the context until done() holds or the deadline passes (then the
    // call is cancelled and given a short grace to answer). False when it
    // never answered.
    template <class Done>
    bool runUntil(Done done, GCancellable* cancellable, std::chrono::milliseconds timeout)
    {
        ScopedBlocking blocking;
        bool expired = false;
        bool abandoned = false;
        GSourcePtr limit(g_timeout_source_new(guint(std::max<qint64>(timeout.count(), 1))));
        g_source_set_callback(limit.get(), &setFlag, &expired, nullptr);
        g_source_attach(limit.get(), m_context);
        while (!done()) {
            if (expired && !g_cancellable_is_cancelled(cancellable)) {
                g_cancellable_cancel(cancellable);
                // A cancelled D-Bus call answers at once; this is for a
                // back-end that never does.
                GSourcePtr grace(g_timeout_source_new(2000));
                g_source_set_callback(grace.get(), &setFlag, &abandoned, nullptr);
                g_source_attach(grace.get(), m_context);
                while (!done() && !abandoned)
                    g_main_context_iteration(m_context, TRUE);
                g_source_destroy(grace.get());
                break;
            }
            g_main_context_iteration(m_context, TRUE);
        }
        g_source_destroy(limit.get());
        return done();
    }

private:
    static gboolean setFlag(gpointer flag)
    {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }

    GMainContext* m_context;
};

// What one mount call shares with its callbacks. Held by a shared pointer
// that the callbacks keep too, so a call abandoned at its time limit can
// still answer later without touching freed memory.
struct MountCall
{
    ShareMounter::Credentials credentials;
    int passwordRequests = 0;
    bool refusedForLackOfPassword = false;
    bool finished = false;
    GErrorPtr error;
};

void answerPassword(GMountOperation* operation, const gchar* message, const gchar*, const gchar* defaultDomain,
                    GAskPasswordFlags flags, gpointer data)
{
    auto* call = static_cast<MountCall*>(data);
    // A second request means the first answer was refused: asking again
    // with the same credentials would loop.
    if (++call->passwordRequests > 1) {
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    MIV_LOG_DEBUG(QStringLiteral("Share mount asks for a password: %1").arg(QString::fromUtf8(message)));
    if (!call->credentials.password) {
        if (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) {
            g_mount_operation_set_anonymous(operation, TRUE);
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        } else {
            call->refusedForLackOfPassword = true;
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        }
        return;
    }
    QString user = call->credentials.user;
    QString domain = defaultDomain ? QString::fromUtf8(defaultDomain) : QString();
    if (const qsizetype semicolon = user.indexOf(QLatin1Char(';')); semicolon > 0) {
        domain = user.first(semicolon);
        user = user.mid(semicolon + 1);
    }
    if ((flags & G_ASK_PASSWORD_NEED_USERNAME) && !user.isEmpty())
        g_mount_operation_set_username(operation, user.toUtf8().constData());
    if ((flags & G_ASK_PASSWORD_NEED_DOMAIN) && !domain.isEmpty())
        g_mount_operation_set_domain(operation, domain.toUtf8().constData());
    g_mount_operation_set_password(operation, call->credentials.password->toUtf8().constData());
    g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
}

// Questions (an unknown host key, a choice of share) are not ours to answer.
void refuseQuestion(GMountOperation* operation, const gchar*, const gchar**, gpointer)
{
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

void mountFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    // The callback's own reference (see mount).
    std::unique_ptr<std::shared_ptr<MountCall>> call(static_cast<std::shared_ptr<MountCall>*>(data));
    GError* error = nullptr;
    if (!g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error))
        (*call)->error.reset(error);
    (*call)->finished = true;
}

// The URL as GIO takes it: no password (credentials travel only through
// the password request), and a trailing slash for the share's root.
QByteArray uriFor(const QUrl& url)
{
    QUrl plain = url.adjusted(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (plain.path().isEmpty())
        plain.setPath(QStringLiteral("/"));
    return plain.toEncoded();
}

bool schemeSupported(const QString& scheme)
{
    GVfs* vfs = g_vfs_get_default();
    if (!vfs || !g_vfs_is_active(vfs))
        return false;
    const gchar* const* schemes = g_vfs_get_supported_uri_schemes(vfs);
    const QByteArray wanted = scheme.toUtf8();
    for (; schemes && *schemes; ++schemes) {
        if (wanted == *schemes)
            return true;
    }
    return false;
}

Error notSupported(const QString& scheme)
{
    return mountError(
        ShareMounter::NotSupported,
        tr("No GVfs service answers for \"%1\" shares: there is no session bus, or GVfs is not installed.")
            .arg(scheme));
}

QString localPathOf(GFile* file, const QUrl& url, Error* error)
{
    const GText path(g_file_get_path(file));
    if (!path) {
        Error::assign(
            error,
            mountError(ShareMounter::NoLocalFolder,
                       tr("The share %1 is mounted, but GVfs gives it no local folder (is gvfs-fuse installed?).")
                           .arg(url.toString(QUrl::RemovePassword | QUrl::RemoveUserInfo))));
        return QString();
    }
    return QString::fromUtf8(path.get());
}

} // namespace

QString ShareMounter::mount(const QUrl& url, const Credentials& credentials, Error* error,
                            std::chrono::milliseconds timeout)
{
    if (onMainThread()) {
        Error::assign(error, mountError(MainThread, tr("Shares are mounted on a worker, never on the GUI thread.")));
        return QString();
    }
    PrivateContext context;
    if (!schemeSupported(url.scheme())) {
        Error::assign(error, notSupported(url.scheme()));
        return QString();
    }
    const GOwned<GFile> file(g_file_new_for_uri(uriFor(url).constData()));
    const GOwned<GMountOperation> operation(g_mount_operation_new());
    const GOwned<GCancellable> cancellable(g_cancellable_new());
    auto call = std::make_shared<MountCall>();
    call->credentials = credentials;
    // The operation keeps the call alive for its handlers (a late answer
    // after the time limit included), the finishing callback for itself.
    g_object_set_data_full(G_OBJECT(operation.get()), "mivo-mount-call", new std::shared_ptr<MountCall>(call),
                           [](gpointer data) { delete static_cast<std::shared_ptr<MountCall>*>(data); });
    g_signal_connect(operation.get(), "ask-password", G_CALLBACK(&answerPassword), call.get());
    g_signal_connect(operation.get(), "ask-question", G_CALLBACK(&refuseQuestion), nullptr);
    g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, operation.get(), cancellable.get(), &mountFinished,
                                  new std::shared_ptr<MountCall>(call));
    if (!context.runUntil([&] { return call->finished; }, cancellable.get(), timeout)) {
        Error::assign(error, mountError(TimedOut, tr("The server gave no answer within %1 seconds.")
                                                      .arg(QString::number(timeout.count() / 1000.0, 'g', 3))));
        return QString();
    }
    if (const GError* failure = call->error.get()) {
        const QString reason = QString::fromUtf8(failure->message);
        if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
            // Mounted before (by us or by the user): that volume.
        } else if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                   && g_cancellable_is_cancelled(cancellable.get())) {
            Error::assign(error, mountError(TimedOut, tr("The server gave no answer within %1 seconds.")
                                                          .arg(QString::number(timeout.count() / 1000.0, 'g', 3))));
            return QString();
        } else if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) && !schemeSupported(url.scheme())) {
            Error::assign(error, notSupported(url.scheme()));
            return QString();
        } else if (call->refusedForLackOfPassword) {
            Error::assign(error, mountError(Refused, tr("The share asks for a password, and none is known for it.")));
            return QString();
        } else if (call->passwordRequests > 1 || g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)
                   || g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED)) {
            Error::assign(error, mountError(Refused, tr("The server refused the user name or password.")));
            return QString();
        } else {
            Error::assign(error, mountError(Failed, reason));
            return QString();
        }
    }
    return localPathOf(file.get(), url, error);
}

QString ShareMounter::mountedFolder(const QUrl& url, Error* error)
{
    if (onMainThread()) {
        Error::assign(error, mountError(MainThread, tr("Shares are looked up on a worker, never on the GUI thread.")));
        return QString();
    }
    PrivateContext context;
    if (!schemeSupported(url.scheme())) {
        Error::assign(error, notSupported(url.scheme()));
        return QString();
    }
    const GOwned<GFile> file(g_file_new_for_uri(uriFor(url).constData()));
    return localPathOf(file.get(), url, error);
}

} // namespace plat
