#include "app/preferences/MivPreferencesWindow.h"

#include "app/preferences/IMivPreferencePane.h"
#include "app/shell/MivApplication.h"
#include "app/views/MivWindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

MivPreferencesWindow::MivPreferencesWindow(QWidget* parent)
    // A dialog's type: only such a window carries the transient-for hint
    // on X11, by which the window manager keeps it in front of the main
    // window and hides it with it.
    : QMainWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_toolbar(new QToolBar(this))
    , m_items(new QActionGroup(this))
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("MivPreferencesWindow"));
    setWindowTitle(tr("Preferences"));
    m_toolbar->setObjectName(QStringLiteral("preferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_items->setExclusive(true);
    setCentralWidget(m_stack);
    // The keys that close a settings window on the desktop. A field that
    // takes a key for itself (an open pop-up, a shortcut being recorded)
    // keeps it.
    auto* close = new QAction(this);
    close->setObjectName(QStringLiteral("closePreferences"));
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
}

MivPreferencesWindow::~MivPreferencesWindow() = default;

void MivPreferencesWindow::addPane(IMivPreferencePane* pane)
{
    if (!pane || m_panes.contains(pane))
        return;
    const int index = int(m_panes.size());
    m_panes.append(pane);
    m_stack->addWidget(pane->view());

    QAction* item = m_toolbar->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
    item->setObjectName(pane->viewIdentifier());
    item->setCheckable(true);
    m_items->addAction(item);
    if (QWidget* button = m_toolbar->widgetForAction(item))
        button->setAccessibleDescription(pane->toolbarItemLabel());
    connect(item, &QAction::triggered, this, [this, index] {
        showPane(index);
        m_panes.at(index)->viewDidAppear();
    });
    if (index == 0)
        showPane(0);
}

IMivPreferencePane* MivPreferencesWindow::pane(const QString& identifier) const
{
    for (IMivPreferencePane* pane : m_panes) {
        if (pane->viewIdentifier() == identifier)
            return pane;
    }
    return nullptr;
}

IMivPreferencePane* MivPreferencesWindow::selectedPane() const
{
    const int index = m_stack->currentIndex();
    return index >= 0 && index < m_panes.size() ? m_panes.at(index) : nullptr;
}

bool MivPreferencesWindow::selectPane(const QString& identifier)
{
    const int index = int(m_panes.indexOf(pane(identifier)));
    if (index < 0)
        return false;
    showPane(index);
    return true;
}

void MivPreferencesWindow::showPane(int index)
{
    // The window takes the pane's size about its centre, where the user
    // sees it, not about its top-left corner.
    if (isVisible()) {
        m_keptCentre = frameGeometry().center();
        m_placedAt = pos();
    }
    // The window takes the size of the pane shown, not of the largest pane.
    for (int i = 0; i < m_stack->count(); ++i) {
        const auto policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_stack->widget(i)->setSizePolicy(policy, policy);
    }
    m_stack->setCurrentIndex(index);
    const QList<QAction*> items = m_items->actions();
    if (index < items.size())
        items.at(index)->setChecked(true);
    layout()->activate();
    adjustSize();
}

void MivPreferencesWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A taller pane must not run off the screen's lower edge. The window
    // takes a pane's size as its layout settles, after the pane is shown:
    // placed once the resizing is done.
    if (isVisible())
        QTimer::singleShot(0, this, [this] { keepPlaced(); });
}

void MivPreferencesWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    m_keptCentre.reset();
    m_placedAt.reset();
}

void MivPreferencesWindow::keepPlaced()
{
    // A pane fills some of its fields as it appears (the General pane its
    // Subversion clients, found on disk), and the window grows with them
    // after it was placed; a pane picked gives it its own size. Until the
    // user moves it, it keeps its centre at each new size.
    if (m_keptCentre && m_placedAt && pos() == *m_placedAt) {
        MivWindowPlacement::centreAt(this, *m_keptCentre);
        m_placedAt = pos();
        return;
    }
    m_keptCentre.reset();
    m_placedAt.reset();
    MivWindowPlacement::keepInside(this);
}

QWidget* MivPreferencesWindow::mainWindow() const
{
    QWidget* main = MivApplication::mainWindow();
    if (main)
        main = main->window();
    return main == this ? nullptr : main;
}

void MivPreferencesWindow::showWindow()
{
    QWidget* main = mainWindow();
    const bool opening = !isVisible();
    // A window of the main window, as its dialogs are: the window system
    // keeps it in front of the main window, also when it comes back.
    winId();
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(main ? main->windowHandle() : nullptr);
    if (opening) {
        // Centred over the main window, and kept centred there while its
        // pane settles.
        const QRect frame = MivWindowPlacement::centre(this, main);
        m_keptCentre = frame.isNull() ? std::nullopt : std::optional<QPoint>(frame.center());
        m_placedAt = pos();
        // A size taken between the placing and the showing counts too.
        QTimer::singleShot(0, this, [this] { keepPlaced(); });
    } else {
        MivWindowPlacement::place(this, main);
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (IMivPreferencePane* pane = selectedPane())
        pane->viewDidAppear();
}
