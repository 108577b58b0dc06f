#pragma once

#include <QWidget>

#include <functional>

class MivFilePreview;

// The floating preview window: one preview of the active panel's selected
// items, one item at a time. Its keys go to its owner first (the arrows up
// and down move the panel's highlight); Left and Right step through the
// items, Escape and the space bar close it. GUI thread.
class MivPreviewWindow : public QWidget
{
    Q_OBJECT

public:
    // Answers whether the owner took the key.
    using KeyHandler = std::function<bool(QKeyEvent* event)>;

    explicit MivPreviewWindow(QWidget* parent = nullptr);

    MivFilePreview* preview() const { return m_preview; }
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }

Q_SIGNALS:
    // Left (-1) or Right (+1).
    void stepRequested(int step);
    void hidden();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MivFilePreview* m_preview = nullptr;
    KeyHandler m_keyHandler;
};
