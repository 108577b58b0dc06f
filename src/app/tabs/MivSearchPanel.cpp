/*
 * Holds the quick-filter field and decides, key by key, whether the field or the file table gets
 * what was typed. processKey sorts the keys, and processKeyEvent passes those for the field on to
 * it.
 */
#include "app/tabs/MivSearchPanel.h"

#include "app/panel/MivFileSearchField.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>

namespace {

// Keys that end the typing and act in the table on the filtered rows.
bool closesPanel(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        return true;
    default:
        // Relies on Qt numbering the function keys without gaps.
        return key >= Qt::Key_F1 && key <= Qt::Key_F35;
    }
}

} // namespace

MivSearchPanel::MivSearchPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("searchPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    m_searchField = new MivFileSearchField(this);
    m_searchField->setObjectName(QStringLiteral("searchPanelField"));
    // The table keeps the focus; keys reach the field through processKey.
    m_searchField->setFocusPolicy(Qt::NoFocus);
    m_searchField->setMinimumWidth(200);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_searchField);
    connect(m_searchField, &MivFileSearchField::searchRequested, this, &MivSearchPanel::filterRequested);
    // Hidden explicitly, so that showing the parent does not bring the panel up too.
    hide();
}

bool MivSearchPanel::processKey(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // The field is emptied before the signal goes out, because listeners read the filter from
        // it.
        m_searchField->updateData(nullptr);
        Q_EMIT filterRequested();
        hide();
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        processKeyEvent(event);
        return true;
    }
    if (closesPanel(key)) {
        // The text is kept among the recent searches as typing ends. No filterRequested is sent
        // here, so the rows stay filtered as they are.
        m_searchField->updateRecents();
        hide();
        return false;
    }
    processKeyEvent(event);
    return true;
}

void MivSearchPanel::processKeyEvent(QKeyEvent* event)
{
    // A copy: the table's event goes on to be accepted or ignored there.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    // Sent directly, since a field without focus gets no keys from Qt. The call returns after
    // delivery, so a copy on the stack is enough.
    QCoreApplication::sendEvent(m_searchField, &copy);
}
