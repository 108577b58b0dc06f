#include "app/panel/MivPendingFolderView.h"

#include "FileData/MivFileData.h"

MivPendingFolderView::MivPendingFolderView(View view)
    : m_view(std::move(view))
{
}

quint64 MivPendingFolderView::listingStarted(const MivFileDataPtr& folder)
{
    const quint64 ticket = ++m_ticket;
    m_timer.start(kDelay, [this, ticket, folder] { clear(ticket, folder); });
    return ticket;
}

void MivPendingFolderView::clear(quint64 ticket, const MivFileDataPtr& folder)
{
    const MivFileDataPtr shown = m_view.shownFolder();
    // Its rows came first, or a later listing took over.
    if (ticket != m_ticket || !folder || (shown && folder->isEqual(shown.get())))
        return;
    if (!m_cleared) {
        m_hiddenRows = m_view.rows();
        m_hiddenFocus = m_view.focusIndex();
        m_cleared = true;
    }
    m_view.showRows(m_view.noRows());
    m_view.showFolder(folder);
}

void MivPendingFolderView::listingEnded(quint64 ticket, bool shown)
{
    if (ticket != m_ticket) {
        // An earlier listing that overtook a later one: its rows are the
        // ones on screen now, not the old folder's.
        if (shown) {
            m_cleared = false;
            m_hiddenRows = nullptr;
        }
        return;
    }
    m_timer.stop();
    if (!m_cleared)
        return;
    m_cleared = false;
    const MivFilesArrangementPtr rows = std::exchange(m_hiddenRows, nullptr);
    if (shown)
        return;
    m_view.showRows(rows);
    m_view.showFolder(m_view.shownFolder());
    m_view.focus(m_hiddenFocus);
}
