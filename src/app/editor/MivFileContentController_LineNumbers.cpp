/*
 * Keeps the line number ruler and line wrapping in step between the settings, the checkable View
 * actions and the text views. initLineNumbering attaches the ruler and applies both settings to
 * the text view; after that each toggle stores its new value first, then updates its action and
 * the view. Without a context, both settings read as off and a toggle changes only the window.
 */
#include "app/editor/MivFileContentController.h"

#include "app/editor/MarkerLineNumberView.h"
#include "app/editor/MivPagedTextView.h"
#include "app/settings/MivContext.h"
#include "app/views/extensions/TextViewExtensions.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

void MivFileContentController::makeLineNumbersAction(QMainWindow* window)
{
    QMenu* view = window->menuBar()->addMenu(tr("&View"));
    m_lineNumbersAction = view->addAction(tr("Line &Numbers"));
    m_lineNumbersAction->setObjectName(QStringLiteral("doShowHideLineNo:"));
    m_lineNumbersAction->setCheckable(true);
    m_lineNumbersAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    const auto context = MivContext::context();
    m_lineNumbersAction->setChecked(context && context->lineNoView());
    // triggered fires on activation but not on setChecked, so the handlers can set the check mark
    // without calling themselves again.
    connect(m_lineNumbersAction, &QAction::triggered, this, &MivFileContentController::doShowHideLineNo);
    m_wrapAction = view->addAction(tr("&Wrap Lines"));
    m_wrapAction->setObjectName(QStringLiteral("doWrapText:"));
    m_wrapAction->setCheckable(true);
    m_wrapAction->setChecked(context && context->textWrap());
    connect(m_wrapAction, &QAction::triggered, this, &MivFileContentController::doWrapText);
}

void MivFileContentController::initLineNumbering()
{
    // Needs the text view to exist, and a repeated call stops here instead of attaching a second
    // ruler.
    if (!m_textView || m_lineNumberView)
        return;
    m_lineNumberView = new MarkerLineNumberView(m_textView, m_textView);
    m_textView->setVerticalRulerView(m_lineNumberView);
    m_textView->setHasVerticalRuler(true);
    // Each window reads the setting once, when it is set up.
    const auto context = MivContext::context();
    const bool shown = context && context->lineNoView();
    m_textView->setRulersVisible(shown);
    if (m_lineNumbersAction)
        m_lineNumbersAction->setChecked(shown);
    if (m_wrapAction)
        m_wrapAction->setChecked(context && context->textWrap());
    refreshWrap();
    selectionChanged();
}

void MivFileContentController::doWrapText(bool wrap)
{
    if (const auto context = MivContext::context())
        context->setTextWrap(wrap);
    // refreshWrap reads the check mark, not this argument, so the mark has to be set before it is
    // called.
    if (m_wrapAction)
        m_wrapAction->setChecked(wrap);
    refreshWrap();
}

void MivFileContentController::refreshWrap()
{
    if (!m_textView)
        return;
    TextViewExtensions::wrapText(m_textView, m_wrapAction && m_wrapAction->isChecked());
    // Wrapping moves the lines below: one line broken into three rows pushes the next one down by
    // two, so the ruler has to be refreshed too.
    if (m_lineNumberView)
        m_lineNumberView->refresh(true);
}

void MivFileContentController::doShowHideLineNo(bool show)
{
    if (const auto context = MivContext::context())
        context->setLineNoView(show);
    if (m_lineNumbersAction)
        m_lineNumbersAction->setChecked(show);
    // Updated before the check for m_textView, whose early return would otherwise leave the paged
    // view with the old state.
    if (m_pagedView)
        m_pagedView->setLineNumbersVisible(show);
    if (!m_textView)
        return;
    m_textView->setRulersVisible(show);
    if (m_lineNumberView)
        m_lineNumberView->refresh(true);
}
