#pragma once

#include <QString>

#include <memory>

namespace mivtest {

class ServerProcess;

// A private X server (Xvfb) on a display number it picks itself among the
// free ones, so parallel tests never share one. Stopped when destroyed.
class VirtualDisplay
{
public:
    // Null with the reason in *why when the server did not come up. The
    // folder holds the file through which the server names its display.
    static std::unique_ptr<VirtualDisplay> start(const QString& folder, QString* why);

    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", for DISPLAY.
    QString name() const { return m_name; }
    // Ends the server at once (SIGKILL), as a crashed server or a cut
    // connection would, and waits until it is gone.
    void kill();

private:
    VirtualDisplay() = default;

    std::unique_ptr<ServerProcess> m_process;
    QString m_name;
};

} // namespace mivtest
