#pragma once

#include <QString>

#include <functional>
#include <memory>

class MivAuthDataObject;
class MivServiceData;

// The dialogs the file layer needs: editing a connection, logging in and
// trusting a server's host key.
class IMivFileDataGuiHandler
{
public:
    // Store the new host key, connect once without storing it, or abandon.
    enum class HostKeyAnswer { Trust, ConnectOnce, Cancel };

    virtual ~IMivFileDataGuiHandler() = default;

    // The edited record when the user confirmed, else null. From a worker
    // thread it blocks until the dialog on the main thread is closed, so the
    // caller must hold nothing the main thread may wait for. The main thread
    // cannot wait for a dialog: there it answers null at once, and callers
    // use modifyServiceDataAsync.
    virtual std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>& serviceData) = 0;
    // The same as a continuation: returns at once, and the completion gets
    // the edited record (null when cancelled) once the dialog ended, on the
    // main thread, exactly once. Handlers without a dialog of their own
    // answer through modifyServiceData on the calling thread.
    using ServiceDataCompletion = std::function<void(const std::shared_ptr<MivServiceData>&)>;
    virtual void modifyServiceDataAsync(const std::shared_ptr<MivServiceData>& serviceData,
                                        ServiceDataCompletion completion)
    {
        const std::shared_ptr<MivServiceData> edited = modifyServiceData(serviceData);
        if (completion)
            completion(edited);
    }
    // The same record filled in when the user confirmed, else null. From a
    // worker thread it blocks until the dialog on the main thread is closed,
    // so the caller must hold nothing the main thread may wait for.
    virtual std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>& authData,
                                                            bool showUserData) = 0;

    // The question about a host key the known-hosts file does not hold. From
    // a worker it blocks until the user answered on the main thread; without
    // anyone to ask, the connection is abandoned.
    virtual HostKeyAnswer askAboutUnknownHostKey(const QString& message, const QString& info)
    {
        (void)message;
        (void)info;
        return HostKeyAnswer::Cancel;
    }
    // A warning the user acknowledges; blocks like the question.
    virtual void showWarning(const QString& message, const QString& info)
    {
        (void)message;
        (void)info;
    }
};
