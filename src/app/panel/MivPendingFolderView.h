#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/panel/MivFilesArrangement.h"
#include "platform/TimerSource.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

// What a panel shows while it lists a folder other than the one its rows
// are of. Its tab names the new folder at once; its rows and path bar stay
// the old folder's until the new rows come, which a slow server delays by
// many seconds. Once a listing has run for a moment, the panel shows the
// folder it is going to, without rows, so one folder's rows never stand
// under another's name; a listing that then ends without rows (a failure,
// a cancel) gives the old folder's rows and path back. Owned by the panel;
// GUI thread.
class MivPendingFolderView
{
public:
    // How long a listing runs before the old rows go: a listing of a
    // folder on the disk ends before, so the rows change once.
    static constexpr std::chrono::milliseconds kDelay{200};

    struct View
    {
        // The rows on screen, and shows others.
        std::function<MivFilesArrangementPtr()> rows;
        std::function<void(const MivFilesArrangementPtr&)> showRows;
        // Rows of no folder.
        std::function<MivFilesArrangementPtr()> noRows;
        // Puts the folder in the path bar.
        std::function<void(const MivFileDataPtr& folder)> showFolder;
        // The folder the rows are of.
        std::function<MivFileDataPtr()> shownFolder;
        // The focused row's index, and focuses one.
        std::function<int()> focusIndex;
        std::function<void(int)> focus;
    };

    explicit MivPendingFolderView(View view);

    // A listing of the folder has begun; answers its ticket.
    quint64 listingStarted(const MivFileDataPtr& folder);
    // The listing of that ticket has ended; `shown`: its rows are on screen.
    void listingEnded(quint64 ticket, bool shown);

private:
    void clear(quint64 ticket, const MivFileDataPtr& folder);

    View m_view;
    plat::SingleShotTimer m_timer;
    quint64 m_ticket = 0;
    // The old folder's rows and focus, while the panel shows none.
    MivFilesArrangementPtr m_hiddenRows;
    int m_hiddenFocus = -1;
    bool m_cleared = false;
};
