/*
 * Reads and writes the direct-save property on the X11 window a drag comes from. An event filter,
 * installed once on the application, remembers the source window of the latest XdndEnter message,
 * and current() builds an object for that window on Qt's own connection. The filter must be in
 * place before the drag enters, or current() has no window and returns null. proposedName and
 * setTarget each wait for the X server's answer.
 */
#include "app/dragdrop/MivX11DirectSaveSource.h"

#include "platform/Log.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* x11Connection()
{
    // The interface is null when Qt runs on another platform, such as Wayland, so null here means
    // there is no X11 to talk to.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create an atom that does not exist yet, so XCB_ATOM_NONE comes back
    // only when the request fails.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Notes the window each drag entering one of our windows comes from: the
// drag's first message names it, later ones need not.
class DragEntryWatch : public QAbstractNativeEventFilter
{
public:
    explicit DragEntryWatch(xcb_atom_t enter)
        : m_enter(enter)
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client and must be masked off: 0xA1 becomes
        // 0x21, which is 33, the client message code.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        // Format 32 means the data is five 32-bit words, and XdndEnter carries the source window
        // in the first. It is kept until the next XdndEnter replaces it.
        if (client->type == m_enter && client->format == 32)
            sourceWindow = client->data.data32[0];
        // Qt goes on with the message as ever.
        return false;
    }

    xcb_window_t sourceWindow = XCB_WINDOW_NONE;

private:
    const xcb_atom_t m_enter;
};

DragEntryWatch* s_watch = nullptr; // GUI thread; lives with the application

} // namespace

void MivX11DirectSaveSource::watchDrags()
{
    if (s_watch || !QCoreApplication::instance())
        return;
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    s_watch = new DragEntryWatch(internAtom(connection, "XdndEnter"));
    QCoreApplication::instance()->installNativeEventFilter(s_watch);
}

std::unique_ptr<IMivDirectSaveSource> MivX11DirectSaveSource::current()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !s_watch || s_watch->sourceWindow == XCB_WINDOW_NONE)
        return nullptr;
    return std::make_unique<MivX11DirectSaveSource>(connection, s_watch->sourceWindow);
}

MivX11DirectSaveSource::MivX11DirectSaveSource(xcb_connection_t* connection, quint32 window)
    : m_connection(connection)
    , m_window(window)
{
}

quint32 MivX11DirectSaveSource::atom(const char* name) const { return internAtom(m_connection, name); }

// The length is asked for in four-byte units, so 1024 means 4096 bytes. The 0 after the connection
// leaves the property in place after reading.
QByteArray MivX11DirectSaveSource::proposedName()
{
    // A name is short: the first 4 KiB are more than any file system takes.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(m_connection, 0, m_window, atom("XdndDirectSave0"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    QByteArray name;
    // A missing property is answered with format 0, and a failed request gives no reply. Both end
    // in an empty name.
    if (reply && reply->format == 8) {
        const int length = xcb_get_property_value_length(reply);
        if (length > 0)
            name = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    std::free(reply);
    return name;
}

bool MivX11DirectSaveSource::setTarget(const QByteArray& fileUrl)
{
    const xcb_void_cookie_t cookie =
        xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("XdndDirectSave0"),
                                    atom("text/plain"), 8, uint32_t(fileUrl.size()), fileUrl.constData());
    // Waits until the server has carried out the change. As the request is a checked one, its
    // error arrives here and not in Qt's event queue, so a source window that has vanished yields
    // false.
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    if (error) {
        MIV_LOG_WARN(
            QStringLiteral("The drag's source window took no save target (X error %1)").arg(error->error_code));
        std::free(error);
        return false;
    }
    return true;
}
