#pragma once

#include "app/shell/MivLaunchArguments.h"

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// One running program per user and display: the first launch listens on a
// local socket, and a later launch on the same display hands its items to it
// and ends; a launch on another display opens its own window there.
// Messages are a 4-byte big-endian length and the encoded arguments; the
// receiver answers one byte once it took them. Both ends talk only to a
// peer of the same user.
class MivSingleInstance : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const MivLaunchArguments& arguments)>;

    // Larger messages are refused: the channel is open to every process of the user.
    static constexpr qint32 kMaxMessageSize = 1 << 20;

    explicit MivSingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~MivSingleInstance() override;

    // The display this process shows its windows on: "wayland:" and
    // $WAYLAND_DISPLAY, else "x11:" and $DISPLAY without its screen number
    // (":0.0" is the display ":0"); empty with neither.
    static QString displayKey();
    static QString displayKey(const QString& waylandDisplay, const QString& x11Display);
    // The channel of the display in the runtime folder: "MIVO.instance" for
    // no display, else "MIVO-" and the display key with every byte outside
    // [A-Za-z0-9._-] escaped as "%XX" (a digest where that is too long for
    // a socket address). Without a runtime folder, the temporary folder and
    // a name that holds the user id.
    static QString socketPathFor(const QString& runtimeFolder, const QString& displayKey);
    // socketPathFor($XDG_RUNTIME_DIR, displayKey()).
    static QString defaultSocketPath();

    // Blocking, for a launch before its own window exists: true when a
    // running program took the arguments.
    static bool sendToRunning(const QString& socketPath, const MivLaunchArguments& arguments, int timeoutMs = 3000);

    // Becomes the receiving program (GUI thread); a socket left behind by a
    // program that ended is replaced. False when it cannot listen.
    bool listen(Handler handler);
    // Stops listening and removes the socket, so that a program started
    // from here (a relaunch) becomes the receiving one instead of handing
    // its launch to this quitting one.
    void close();

    QString socketPath() const { return m_socketPath; }

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    Handler m_handler;
};
