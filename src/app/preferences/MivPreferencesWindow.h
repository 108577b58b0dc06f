#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <optional>

class IMivPreferencePane;
class QActionGroup;
class QStackedWidget;
class QToolBar;

// The preferences window: a toolbar item per pane, in the order the panes
// were added, and the selected pane's view below it. The window owns the
// panes' views (Qt children); the first pane added is selected. GUI thread.
class MivPreferencesWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MivPreferencesWindow(QWidget* parent = nullptr);
    ~MivPreferencesWindow() override;

    // Takes the pane's view and appends its toolbar item.
    void addPane(IMivPreferencePane* pane);
    QList<IMivPreferencePane*> panes() const { return m_panes; }
    IMivPreferencePane* pane(const QString& identifier) const;
    IMivPreferencePane* selectedPane() const;
    // Shows the pane with that identifier, as its toolbar item does; false
    // for an identifier no pane has.
    bool selectPane(const QString& identifier);

    // Shows the window in front of the main window, as its transient (a
    // minimised one comes back), centred over it when it opens, then tells
    // the selected pane it appeared. While its pane changes its size it
    // keeps its centre, until the user moves it.
    void showWindow();

    QToolBar* toolbar() const { return m_toolbar; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showPane(int index);
    // After a resize: centred again on the kept centre, else kept inside.
    void keepPlaced();
    // The main window, null when there is none.
    QWidget* mainWindow() const;

    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_items = nullptr;
    QStackedWidget* m_stack = nullptr;
    QList<IMivPreferencePane*> m_panes;
    // The frame's centre the window keeps as its size changes: over the
    // main window as it opens, where it stood when a pane was picked.
    // Dropped once the user moves it (it is no longer where it was put).
    std::optional<QPoint> m_keptCentre;
    // Where the window was put last (its frame's top-left).
    std::optional<QPoint> m_placedAt;
};
