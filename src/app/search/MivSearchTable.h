#pragma once

#include <QTreeView>

#include <functional>

class QKeyEvent;

// The outline of the find-files results. Its key handler sees each key
// first and may consume it (answering false); otherwise the outline handles
// the key as usual. GUI thread.
class MivSearchTable : public QTreeView
{
    Q_OBJECT

public:
    // Answers false when it consumed the key.
    using KeysHandler = std::function<bool(MivSearchTable* table, QKeyEvent* event)>;

    explicit MivSearchTable(QWidget* parent = nullptr);

    void setKeysHandler(KeysHandler handler) { m_keysHandler = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeysHandler m_keysHandler;
};
