/*
 * Opens a modal checksum window, to calculate sums for the active panel's selection or to verify
 * the folder it shows. Both commands do nothing while m_checksumWindow is set, and the end
 * callback clears it.
 */
#include "app/window/MivWinController.h"

#include "FileData/MivFileData.h"
#include "app/filetools/MivChecksumWindowController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"

void MivWinController::calculateChecksum()
{
    MivFilesViewController* panel = activePanel();
    if (!panel || m_checksumWindow)
        return;
    const QList<MivFileDataPtr> items = panel->selectedContext();
    if (items.isEmpty())
        return;
    showChecksumWindow(items, false);
}

void MivWinController::verifyChecksum()
{
    const MivFileDataPtr folder = resolvedActiveContext();
    if (!folder || m_checksumWindow)
        return;
    showChecksumWindow({folder}, true);
}

void MivWinController::showChecksumWindow(const QList<MivFileDataPtr>& items, bool verify)
{
    // deleteLater leaves the destruction to the event loop, since the reset in the callback below
    // can run while the window's own code is still on the stack.
    m_checksumWindow.reset(new MivChecksumWindowController(items, verify),
                           [](MivChecksumWindowController* window) { window->deleteLater(); });
    QPointer<MivWinController> self(this);
    std::weak_ptr<MivChecksumWindowController> weak = m_checksumWindow;
    m_checksumWindow->showModalSheetForWindow(m_window.get(), [self, weak](int result) {
        MIV_LOG_INFO(QStringLiteral("Checksum window ended: %1").arg(result));
        // Only the window that ended may clear the field, not a newer one.
        if (self && self->m_checksumWindow == weak.lock())
            self->m_checksumWindow.reset();
    });
}
