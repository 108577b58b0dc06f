#include "app/editor/MivFileContentController.h"

#include "app/editor/MarkerLineNumberView.h"
#include "app/settings/MivContext.h"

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
    connect(m_lineNumbersAction, &QAction::triggered, this, &MivFileContentController::doShowHideLineNo);
}

void MivFileContentController::initLineNumbering()
{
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
}

void MivFileContentController::doShowHideLineNo(bool show)
{
    if (const auto context = MivContext::context())
        context->setLineNoView(show);
    if (m_lineNumbersAction)
        m_lineNumbersAction->setChecked(show);
    if (!m_textView)
        return;
    m_textView->setRulersVisible(show);
    if (m_lineNumberView)
        m_lineNumberView->refresh(true);
}
