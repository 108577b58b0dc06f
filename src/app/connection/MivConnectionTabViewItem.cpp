/*
 * Keeps a tab's label and pane, and takes the view pointer from each new pane so that view() never
 * has to ask again.
 */
#include "app/connection/MivConnectionTabViewItem.h"

#include "app/connection/IMivConnectionDelegate.h"

MivConnectionTabViewItem::MivConnectionTabViewItem(QString label)
    : m_label(std::move(label))
{
}

MivConnectionTabViewItem::~MivConnectionTabViewItem() = default;

void MivConnectionTabViewItem::setDelegate(std::unique_ptr<IMivConnectionDelegate> delegate)
{
    m_delegate = std::move(delegate);
    m_view = m_delegate ? m_delegate->view() : nullptr;
}
