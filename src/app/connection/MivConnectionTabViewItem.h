#pragma once

#include <QString>

#include <memory>

class IMivConnectionDelegate;
class QWidget;

// One tab of the connection dialog: its label and the pane it shows, which
// it owns. The tab's page is the pane's view.
class MivConnectionTabViewItem
{
public:
    explicit MivConnectionTabViewItem(QString label);
    ~MivConnectionTabViewItem();

    QString label() const { return m_label; }
    IMivConnectionDelegate* delegate() const { return m_delegate.get(); }
    // Takes the pane; the view follows it (none for no pane).
    void setDelegate(std::unique_ptr<IMivConnectionDelegate> delegate);
    QWidget* view() const { return m_view; }

private:
    QString m_label;
    std::unique_ptr<IMivConnectionDelegate> m_delegate;
    QWidget* m_view = nullptr;
};
