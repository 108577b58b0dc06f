#include "FileData/NetFileData/MivNetworkFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivAuthDataObject.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keyring/Keyring.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

// Connecting, asking for credentials, listing and closing a place.

namespace {

constexpr int kConnected = 0;
constexpr int kCredentialsNeeded = 1;
constexpr int kFailed = 2;

// The place whose queue runs the current thread's task: a place that waited
// for its own queue from inside it would wait for ever.
thread_local const MivNetworkFileData* t_queueOwner = nullptr;

class QueueMark
{
public:
    explicit QueueMark(const MivNetworkFileData* owner)
        : m_previous(t_queueOwner)
    {
        t_queueOwner = owner;
    }
    ~QueueMark() { t_queueOwner = m_previous; }
    QueueMark(const QueueMark&) = delete;
    QueueMark& operator=(const QueueMark&) = delete;

private:
    const MivNetworkFileData* m_previous;
};

// A place's serial queue: each task runs marked as the place's, however it
// was handed in. The owner is only compared, never followed: the queue may
// outlive its place while a close runs.
class PlaceQueue final : public plat::DispatchQueue
{
public:
    explicit PlaceQueue(const MivNetworkFileData* owner)
        : m_owner(owner)
        , m_queue(plat::SerialQueue::create(QString::fromLatin1(MivNetworkFileData::kQueueLabel)))
    {
    }
    void async(Task task) override { m_queue->async(marked(std::move(task))); }
    bool runSynchronously(Task task) override { return m_queue->runSynchronously(marked(std::move(task))); }
    QString label() const override { return m_queue->label(); }

private:
    Task marked(Task task) const
    {
        return [owner = m_owner, task = std::move(task)] {
            const QueueMark mark(owner);
            task();
        };
    }

    const MivNetworkFileData* const m_owner;
    const std::shared_ptr<plat::SerialQueue> m_queue;
};

} // namespace

std::shared_ptr<plat::DispatchQueue> MivNetworkFileData::dispatchQueue() const
{
    std::call_once(m_queueOnce, [this] { _dispatchQueue = std::make_shared<PlaceQueue>(this); });
    return _dispatchQueue;
}

bool MivNetworkFileData::onOwnQueue() const { return t_queueOwner == this; }

void MivNetworkFileData::runOnQueue(const std::function<void()>& task) const
{
    // A synchronous dispatch runs on this thread once the queue reaches it.
    dispatchQueue()->runSynchronously([&task] { task(); });
}

// --- Opening ---

bool MivNetworkFileData::doOpen()
{
    // Connecting waits for the server and perhaps for the user; the GUI
    // thread would freeze, and the place's own queue would wait for itself.
    if (MivExec::isMainThread()) {
        MIV_LOG_ERROR(QStringLiteral("Opening refused on the GUI thread: %1").arg(description()));
        return true;
    }
    if (onOwnQueue()) {
        MIV_LOG_ERROR(QStringLiteral("Opening refused on the place's own queue: %1").arg(description()));
        return true;
    }
    // A loop, not a renewed call per refused log-in: the user may retry as
    // often as they like without the stack growing.
    for (bool answered = false;; answered = true) {
        if (!initServiceData())
            return true;
        const std::shared_ptr<MivRemoteFileData> currentRoot = root();
        if (currentRoot->isPasswordRequired())
            resolveServicePassword();
        int state = kFailed;
        plat::Error error;
        const bool asked = interactive();
        runOnQueue([&] { state = connectRoot(currentRoot, asked, &error, true); });
        if (!error.isNull())
            MivErrorPresenter::presentError(error);
        if (state == kConnected) {
            finishOpen(currentRoot);
            return false;
        }
        if (state != kCredentialsNeeded)
            return true;
        const QUrl url = currentRoot->fileURL();
        const QString password = UrlParameters::passwordByReplacingPercentEscapes(url);
        // A prompt that came back without a word would look as if nothing
        // had happened.
        const auto answer = askCredentials(url.userName(QUrl::FullyDecoded), password,
                                           MivAuthDataObject::messageAfterRefusal(answered, password));
        if (!answer)
            return true;
        takeCredentials(*answer);
    }
}

void MivNetworkFileData::finishOpen(const std::shared_ptr<MivRemoteFileData>& connectedRoot)
{
    const QUrl url = connectedRoot->fileURL();
    if (rememberPassword() && connectedRoot->passwordRememberingSupported()
        && !UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty()) {
        // A password the store cannot keep leaves the place open all the same.
        if (!Keyring::sharedKeyring()->updatePasswordForURL(url))
            MIV_LOG_WARN(QStringLiteral("The password of %1 was not kept").arg(description()));
    }
    _opened.store(true);
    setParent(MivNetworkRootData::sharedInstance());
}

int MivNetworkFileData::connectRoot(bool interactive, plat::Error* error, bool first)
{
    const std::shared_ptr<MivRemoteFileData> currentRoot = root();
    if (!currentRoot)
        return kFailed;
    int state = kFailed;
    if (onOwnQueue())
        return connectRoot(currentRoot, interactive, error, first);
    runOnQueue([&] { state = connectRoot(currentRoot, interactive, error, first); });
    return state;
}

int MivNetworkFileData::connectRoot(const std::shared_ptr<MivRemoteFileData>& currentRoot, bool interactive,
                                    plat::Error* error, bool first)
{
    MIV_LOG_DEBUG(QStringLiteral("Connect root: %1 - first: %2")
                      .arg(currentRoot->description(), first ? QStringLiteral("YES") : QStringLiteral("NO")));
    const int state = currentRoot->connect(interactive, error);
    if (!first || state != kCredentialsNeeded)
        return state;
    // A root that takes the password before connecting has had the
    // keyring's already.
    if (currentRoot->isPasswordRequired())
        return kCredentialsNeeded;
    if (resolveServicePassword())
        return connectRoot(currentRoot, interactive, error, false);
    return kCredentialsNeeded;
}

bool MivNetworkFileData::resolveServicePassword()
{
    const MivServiceDataPtr record = serviceData();
    if (!record || !record->password().isEmpty())
        return false;
    const QString kept = record->kcPassword();
    if (kept.isEmpty())
        return false;
    record->setPassword(kept);
    if (const auto currentRoot = root()) {
        const QUrl url = record->toURL();
        if (url.isValid() && !url.isEmpty())
            currentRoot->setFileURL(url);
    }
    return true;
}

// --- Credentials ---

std::shared_ptr<MivAuthDataObject> MivNetworkFileData::askCredentials(const QString& user, const QString& password,
                                                                      const QString& message) const
{
    const auto currentRoot = root();
    auto authData = std::make_shared<MivAuthDataObject>();
    // Shown to the user and possibly logged: never with the password.
    authData->setRealm(
        currentRoot ? UrlParameters::URLByDeletingUserAndPassword(currentRoot->fileURL()).toString(QUrl::FullyEncoded)
                    : QString());
    authData->setUser(user);
    authData->setPassword(password);
    authData->setMessage(message);
    const auto handler = MivFileDataHelpers::fileDataGuiHandler();
    return handler ? handler->authenticate(authData, true) : nullptr;
}

void MivNetworkFileData::takeCredentials(const MivAuthDataObject& answer)
{
    const MivAuthDataObject::Credentials given = answer.credentials();
    setRememberPassword(given.rememberPassword);
    if (const MivServiceDataPtr record = serviceData()) {
        record->setUser(given.user.isEmpty() ? QString() : given.user);
        record->setPassword(given.password.isEmpty() ? QString() : given.password);
        const QUrl url = record->toURL();
        if (const auto currentRoot = root(); currentRoot && url.isValid() && !url.isEmpty())
            currentRoot->setFileURL(url);
    }
    refresh();
}

bool MivNetworkFileData::authenticate()
{
    const auto currentRoot = root();
    const QUrl url = currentRoot ? currentRoot->fileURL() : QUrl();
    return authenticateUser(url.userName(QUrl::FullyDecoded), UrlParameters::passwordByReplacingPercentEscapes(url));
}

bool MivNetworkFileData::authenticateUser(const QString& user, const QString& password)
{
    const auto answer = askCredentials(user, password);
    if (!answer)
        return true;
    takeCredentials(*answer);
    return doOpen();
}

void MivNetworkFileData::dropConnection()
{
    const auto currentRoot = root();
    if (!currentRoot)
        return;
    runOnQueue([&] { currentRoot->close(); });
    _opened.store(false);
}

// --- Listing ---

bool MivNetworkFileData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                             const MivFileCallback& callback, plat::Error* errorRes)
{
    if (!initServiceData())
        return true;
    if (!opened() && doOpen())
        return true;
    return doListElems(array, params, callback, errorRes);
}

bool MivNetworkFileData::doListElems(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                     const MivFileCallback& callback, plat::Error* errorRes)
{
    const auto currentRoot = root();
    if (!currentRoot)
        return true;
    // The server's top-level items hang below the place, so going up from
    // them leads to the place rather than to the root item.
    return listElementsOfAsOwn(currentRoot, array, params, callback, errorRes);
}

// --- Closing ---

void MivNetworkFileData::close()
{
    MIV_LOG_DEBUG(QStringLiteral("Closing: %1").arg(description()));
    const auto self = std::static_pointer_cast<MivNetworkFileData>(selfPtr());
    if (!self) {
        internalClose();
        return;
    }
    dispatchQueue()->async([self] { self->internalClose(); });
}

void MivNetworkFileData::internalClose()
{
    std::shared_ptr<MivRemoteFileData> old;
    {
        FieldLock lock(this);
        std::swap(old, _root);
    }
    if (!old)
        return;
    old->close();
    _opened.store(false);
}
