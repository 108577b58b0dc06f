#pragma once

// What the main window asks of its controller.
class IMivMainWindowDelegate
{
public:
    virtual ~IMivMainWindowDelegate() = default;

    // Closes the quick view when it is open; answers whether it was.
    virtual bool closeQuickViewPanel() = 0;
    // The last open menu of the program closed. A menu takes the keys
    // pressed and released while it is open, so what the window shows of
    // the modifier keys' state is read again.
    virtual void menusClosed() {}
};
