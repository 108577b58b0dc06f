/*
 * Drives the file filter field without a window: its text, its menu of modes and recent searches,
 * and the request it hands to whoever filters. Modes are known by number tags such as 2001, stored
 * as the data of checkable menu actions. The mode chosen last lives in the shared context and the
 * recent searches in the preferences, so separate fields see the same state, and the fixture wipes
 * the preferences around each test.
 */
#include "../settings/SettingsTestSupport.h"

#include "app/panel/MivFilePredicate.h"
#include "app/panel/MivFileSearchField.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>

#include <memory>

namespace {

class MivFileSearchFieldTest : public mivtest::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        if (!QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv for its whole life, so they are
            // static rather than locals of SetUp.
            static int argc = 1;
            static char name[] = "mivo_app_tests";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QApplication>(argc, argv);
        }
        // The file goes before the reset, so preferences read afterwards cannot pick up recents
        // saved by an earlier run.
        QFile::remove(MivPreferences::pathForDefaultsFile());
        MivPreferences::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        MivPreferences::sharedInstance().resetForTesting();
        QFile::remove(MivPreferences::pathForDefaultsFile());
        m_app.reset();
        SettingsTest::TearDown();
    }

    // Looks only at checkable entries, since headings and recent searches share the menu and their
    // data need not be a mode. Gives null for an unknown tag, and the tests use the result
    // unchecked, so ask only for modes the menu has.
    static QAction* itemWithTag(MivFileSearchField& field, int tag)
    {
        for (QAction* action : field.searchMenu()->actions()) {
            if (action->isCheckable() && action->data().toInt() == tag)
                return action;
        }
        return nullptr;
    }
    static QStringList titles(MivFileSearchField& field)
    {
        QStringList result;
        for (QAction* action : field.searchMenu()->actions())
            result.append(action->isSeparator() ? QStringLiteral("-") : action->text().trimmed());
        return result;
    }

    std::unique_ptr<QApplication> m_app;
};

TEST_F(MivFileSearchFieldTest, StartsWithTheLastModeChosen)
{
    MivContext::context()->setLastFilterOperation(2003);
    EXPECT_EQ(MivFileSearchField().selectedItemTag(), 2003);
    // Zero is no mode of the menu, so the field falls back to 2001.
    MivContext::context()->setLastFilterOperation(0);
    MivFileSearchField field;
    EXPECT_EQ(field.selectedItemTag(), 2001);
    EXPECT_TRUE(itemWithTag(field, 2001)->isChecked());
    EXPECT_EQ(titles(field), (QStringList{"Filter", "RegExp - name matches expression", "Textual - name contains term",
                                          "Textual - name starts with term",
                                          "Textual - name matches term (*,? allowed)", "Textual - name ends with term"}));
}

TEST_F(MivFileSearchFieldTest, ChoosingAnotherModeFiltersAgainAndRemembersTheText)
{
    MivFileSearchField field;
    // Set before the spy exists, because setting text itself requests a search and would be
    // counted.
    field.setText(QStringLiteral("txt"));
    QSignalSpy requested(&field, &MivFileSearchField::searchRequested);

    itemWithTag(field, 2001)->trigger();  // the mode in force
    EXPECT_TRUE(requested.isEmpty());
    // Triggering a checkable action normally toggles it, so the current mode has to be kept
    // checked.
    EXPECT_TRUE(itemWithTag(field, 2001)->isChecked());
    EXPECT_TRUE(field.recentSearches().isEmpty());

    itemWithTag(field, 2004)->trigger();
    EXPECT_EQ(requested.size(), 1);
    EXPECT_EQ(field.selectedItemTag(), 2004);
    EXPECT_EQ(MivContext::context()->lastFilterOperation(), 2004);
    EXPECT_FALSE(itemWithTag(field, 2001)->isChecked());
    EXPECT_EQ(field.request().option(), 2004);
    EXPECT_EQ(field.request().phrase(), QStringLiteral("txt"));
    EXPECT_EQ(field.recentSearches(), QStringList{"txt"});
    EXPECT_TRUE(titles(field).contains(QStringLiteral("Recent Searches")));

    // Recents are in the preferences file, not only in this field.
    MivPreferences::sharedInstance().resetForTesting();
    EXPECT_EQ(MivFileSearchField().recentSearches(), QStringList{"txt"});
}

TEST_F(MivFileSearchFieldTest, RecentsMoveToTheFrontWithoutDuplicatesAndStayBounded)
{
    MivFileSearchField field;
    // With a maximum of 10 this adds q0 to q12 and leaves q12 down to q3. Searching q5 again moves
    // it to the front, which puts q12 second, and the empty text adds nothing. The literal q12
    // below depends on that maximum.
    for (int i = 0; i < MivFileSearchField::kMaximumRecents + 3; ++i) {
        field.setText(QStringLiteral("q%1").arg(i));
        field.updateRecents();
    }
    field.setText(QStringLiteral("q5"));
    field.updateRecents();
    field.setText(QString());
    field.updateRecents();
    const QStringList recents = field.recentSearches();
    ASSERT_EQ(recents.size(), MivFileSearchField::kMaximumRecents);
    EXPECT_EQ(recents.first(), QStringLiteral("q5"));
    EXPECT_EQ(recents.count(QStringLiteral("q5")), 1);
    EXPECT_EQ(recents.at(1), QStringLiteral("q12"));
}

TEST_F(MivFileSearchFieldTest, ShowingARequestAsksForNothing)
{
    MivFileSearchField field;
    QSignalSpy requested(&field, &MivFileSearchField::searchRequested);
    const MivFileSearchData request(QStringLiteral("a*"), 2003);
    field.updateData(&request);
    EXPECT_EQ(field.text(), QStringLiteral("a*"));
    EXPECT_EQ(field.selectedItemTag(), 2003);
    // A null request empties the field and puts back the mode last chosen, here the 2001 default,
    // rather than the 2003 just shown.
    field.updateData(nullptr);
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(field.selectedItemTag(), 2001) << "shown, a filter's mode is not the user's choice";
    EXPECT_TRUE(requested.isEmpty());
    field.setText(QStringLiteral("typed"));
    EXPECT_EQ(requested.size(), 1);
}

// The toolbar's field and a side's floating field are two fields: a mode
// chosen in one is the mode an empty other one shows and filters with, so a
// "*" typed there is a wildcard and not a character of the name.
TEST_F(MivFileSearchFieldTest, AnEmptyFieldTakesTheModeChosenLastInAnyField)
{
    MivFileSearchField toolbar;
    MivFileSearchField floating;
    ASSERT_EQ(floating.selectedItemTag(), 2001);
    toolbar.setSearchCategoryFrom(itemWithTag(toolbar, 2003));

    floating.updateData(nullptr);
    EXPECT_EQ(floating.selectedItemTag(), 2003);
    EXPECT_TRUE(itemWithTag(floating, 2003)->isChecked());
    EXPECT_FALSE(itemWithTag(floating, 2001)->isChecked());
    floating.setText(QStringLiteral("*b"));
    const MivFileSearchData request = floating.request();
    EXPECT_EQ(request.option(), 2003);
    const MivFilePredicatePtr predicate = request.createPredicateForField(QStringLiteral("self.name"));
    ASSERT_TRUE(predicate);
    // The pattern has to cover the whole name: *b accepts ab but not *b.txt. A search for the
    // literal characters would give the opposite answers.
    EXPECT_TRUE(predicate->evaluate(QStringLiteral("ab")));
    EXPECT_FALSE(predicate->evaluate(QStringLiteral("*b.txt")));

    // A filter in force shows with its own mode, and leaves the choice alone.
    const MivFileSearchData shown(QStringLiteral("x"), 2004);
    floating.updateData(&shown);
    toolbar.updateData(nullptr);
    EXPECT_EQ(toolbar.selectedItemTag(), 2003);
}

} // namespace
