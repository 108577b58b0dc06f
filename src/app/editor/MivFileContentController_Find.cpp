/*
 * Runs the find commands: the menu actions open a search sheet or repeat the last search, and
 * searchDidFinish turns the outcome into a selection or a "not found" error. The search controller
 * is the state they share: doSearch replaces it, doSearchNext reuses it, and searchDidFinish reads
 * the match from it. When m_paged is set, the search works on that object and selects in the paged
 * view; otherwise it works on the whole text and selects in m_textView.
 */
#include "app/editor/MivFileContentController.h"

#include "FileData/MivErrorPresenter.h"
#include "app/editor/MivPagedTextView.h"
#include "app/editor/MivSearchTextWindowController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTextCursor>

void MivFileContentController::makeFindActions(QMainWindow* window)
{
    QMenu* menu = window->menuBar()->addMenu(tr("F&ind"));
    m_findAction = menu->addAction(tr("&Find…"), this, &MivFileContentController::doSearch);
    m_findAction->setObjectName(QStringLiteral("doSearch"));
    m_findAction->setShortcuts({QKeySequence::Find, QKeySequence(Qt::ALT | Qt::Key_F), QKeySequence(Qt::Key_F7)});
    m_findNextAction = menu->addAction(tr("Find &Next"), this, &MivFileContentController::doSearchNext);
    m_findNextAction->setObjectName(QStringLiteral("doSearchNext"));
    m_findNextAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_G), QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_F3)});
}

void MivFileContentController::doSearch()
{
    if (!m_window)
        return;
    // Each opening starts from the beginning; the last sheet stays for
    // find-next until then.
    if (m_findController)
        m_findController->deleteLater();
    // deleteLater keeps the old controller alive until control is back in the event loop, so a
    // call still running inside it can finish.
    m_findController = new MivSearchTextWindowController(this);
    m_findController->setDelegate(this);
    m_findController->setTextEncoding(stringEncoding());
    if (m_paged)
        m_findController->setPagedText(m_paged);
    else
        m_findController->setFileContent(text());
    m_findController->performOnSheetForWindow(m_window);
}

void MivFileContentController::doSearchNext()
{
    if (!m_findController) {
        doSearch();
        return;
    }
    // The text or its encoding may have changed since the last search, so both are handed over
    // again before searching.
    m_findController->setTextEncoding(stringEncoding());
    if (m_paged)
        m_findController->setPagedText(m_paged);
    else
        m_findController->setFileContent(text());
    m_findController->searchForContent();
}

void MivFileContentController::searchDidFinish()
{
    if (!m_findController)
        return;
    if (m_paged) {
        const MivPagedTextSearch::Match match = m_findController->pagedMatch();
        if (match.found()) {
            if (m_pagedView)
                m_pagedView->setSelection(match.start, match.end);
            // A match ends the search even with no paged view to show it in; the error is for
            // missing matches only.
            return;
        }
        MivErrorPresenter::presentError(MivErrorPresenter::makeFileOperationErrorWithCode(
            -15, tr("Text '%1' not found").arg(m_findController->textToBeFind())));
        return;
    }
    const MivTextFinder::Range range = m_findController->range();
    // An empty match has nothing to select and is reported as not found.
    if (range.found() && range.length > 0) {
        selectRange(range.location, range.length);
        return;
    }
    MivErrorPresenter::presentError(MivErrorPresenter::makeFileOperationErrorWithCode(
        -15, tr("Text '%1' not found").arg(m_findController->textToBeFind())));
}

void MivFileContentController::selectRange(qsizetype location, qsizetype length)
{
    // characterCount includes the final paragraph separator, hence the minus one. For "abc" it is
    // 4, so the limit is 3: location 1 with length 2 passes, location 2 with length 2 is ignored.
    if (!m_textView || location < 0 || length < 0 || location + length > m_textView->document()->characterCount() - 1)
        return;
    QTextCursor cursor(m_textView->document());
    cursor.setPosition(int(location));
    cursor.setPosition(int(location + length), QTextCursor::KeepAnchor);
    m_textView->setTextCursor(cursor);
    m_textView->ensureCursorVisible();
}
