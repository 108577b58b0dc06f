#include "app/window/MivWinController.h"

#include "app/connection/MivConnectionWindowController.h"
#include "app/window/MivMainWindow.h"

void MivWinController::toolbarActionConnect()
{
    // The sheet's answer may still be on its way to the old dialog: it goes
    // once it has let go of its work (an abandoned connect closes its place).
    if (m_connections)
        m_connections->deleteLater();
    m_connections = new MivConnectionWindowController(this);
    m_connections->showConnectionSheetForWindow(window());
}

MivConnectionWindowController* MivWinController::connections() const { return m_connections; }
