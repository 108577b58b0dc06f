#include "app/preferences/MivPreferencesWindow.h"
#include "app/preferences/IMivPreferencePane.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

class RecordingPane : public QLabel, public IMivPreferencePane
{
public:
    RecordingPane(QString name, QStringList* appeared)
        : QLabel(name)
        , m_name(std::move(name))
        , m_appeared(appeared)
    {
    }
    QString viewIdentifier() const override { return m_name; }
    QIcon toolbarItemImage() const override { return QIcon(); }
    QString toolbarItemLabel() const override { return m_name.left(3); }
    void viewDidAppear() override { *m_appeared << m_name; }
    QWidget* view() override { return this; }

private:
    QString m_name;
    QStringList* m_appeared;
};

TEST(PreferencesWindow, ToolbarItemsFollowThePanesAndEveryShowReachesTheSelectedPane)
{
    QStringList appeared;
    MivPreferencesWindow window;
    window.addPane(new RecordingPane(QStringLiteral("FirstPane"), &appeared));
    window.addPane(new RecordingPane(QStringLiteral("SecondPane"), &appeared));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Preferences"));
    const QList<QAction*> items = window.toolbar()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("FirstPane"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Sec"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(window.selectedPane()->viewIdentifier(), QStringLiteral("FirstPane"));
    EXPECT_TRUE(appeared.isEmpty()) << "nothing appears before the window is shown";

    window.showWindow();
    EXPECT_EQ(appeared, QStringList{QStringLiteral("FirstPane")});
    items[1]->trigger();
    EXPECT_EQ(window.selectedPane()->viewIdentifier(), QStringLiteral("SecondPane"));
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_EQ(window.centralWidget()->findChild<QLabel*>()->parentWidget(), window.centralWidget());
    window.hide();
    window.showWindow();
    EXPECT_EQ(appeared,
              (QStringList{QStringLiteral("FirstPane"), QStringLiteral("SecondPane"), QStringLiteral("SecondPane")}));

    EXPECT_TRUE(window.selectPane(QStringLiteral("FirstPane")));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(window.selectPane(QStringLiteral("NoPane")));
    EXPECT_EQ(window.pane(QStringLiteral("SecondPane"))->view()->parentWidget(),
              qobject_cast<QStackedWidget*>(window.centralWidget()));
}

} // namespace
