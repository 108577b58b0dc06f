#pragma once

#include "app/dragdrop/IMivDirectSaveSource.h"

#include <QtGlobal>

#include <memory>

struct xcb_connection_t;

// The direct-save property on the X11 window a drag comes from. That window
// is named only by the drag's first message (XdndEnter), which the program
// watches for from the first view that takes drops on; the property
// "XdndDirectSave0" of type "text/plain" holds the proposed name and then
// the target URL.
class MivX11DirectSaveSource : public IMivDirectSaveSource
{
public:
    // Starts watching for drags entering the program's windows; nothing
    // off X11. GUI thread; once is enough.
    static void watchDrags();
    // The source of the drag now over the program; null off X11 or when no
    // drag entered.
    static std::unique_ptr<IMivDirectSaveSource> current();

    MivX11DirectSaveSource(xcb_connection_t* connection, quint32 window);

    QByteArray proposedName() override;
    bool setTarget(const QByteArray& fileUrl) override;

private:
    quint32 atom(const char* name) const;

    xcb_connection_t* m_connection; // Qt's
    quint32 m_window;
};
