/*
 * Operates the display pane's controls as a user would and checks the stored setting, the text
 * shown and the notices posted. Every test shares one pattern: the fixture makes a fresh
 * MivContext, stored values are prepared if needed, the pane is made and reads them, and a
 * recorder collects the notices from then on. Its take calls split the notices by step, so the
 * place where a recorder is made and emptied matters. The cases also pin down when a value is
 * stored: at once, at each keystroke or when editing ends.
 */
#include "PreferencesTestSupport.h"
#include "support/QtPrinters.h"

#include "FileData/MivFileDataHelpers.h"
#include "app/controls/MivNumericTextField.h"
#include "app/preferences/MivPrefDisplayViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivTabStyleRegistry.h"
#include "platform/DateFormat.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Notice names as the recorder reports them; the tables below pair each setting with one of these,
// or with an empty string for none.
const QString kFont = QStringLiteral("FontPreferencesChangeNotification");
const QString kTable = QStringLiteral("FileTablePreferencesChangeNotification");
const QString kRefresh = QStringLiteral("FileTableRefreshPreferencesChangeNotification");
const QString kStructure = QStringLiteral("PanelStructureChangedNotification");
const QString kSidebar = QStringLiteral("SidebarPreferencesChangeNotification");
const QString kTabs = QStringLiteral("TabsPreferencesChangeNotification");

// Making the pane is left to the tests, so that they can store values first for it to read.
class DisplayPane : public ::testing::Test
{
protected:
    // The reset drops settings an earlier test left in the process-wide context, so the defaults
    // the tests name hold whatever ran before.
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivContext::initialize();
        context = MivContext::context();
        ASSERT_TRUE(context);
    }
    // The pane is destroyed while its context still exists; the file data hooks are cleared last
    // so that later tests start without them.
    void TearDown() override
    {
        pane.reset();
        context.reset();
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    // A second call replaces the pane, which is how a test makes it read the settings anew.
    // Control pointers from the first pane are invalid after that.
    MivPrefDisplayViewController& makePane()
    {
        pane = std::make_unique<MivPrefDisplayViewController>();
        return *pane;
    }
    // Reports a missing control by name without stopping the test, so a caller that goes on to use
    // the pointer must be sure of the name and type.
    template <class T>
    T* control(const char* name)
    {
        T* found = pane->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // The user picks the item of a pop-up.
    void choose(const char* popup, int index)
    {
        // Setting the index in code doesn't emit activated, which QComboBox keeps for the user's
        // choice, so the signal is sent by hand. An item that wasn't found arrives as -1 and fails
        // here by name.
        QComboBox* box = control<QComboBox>(popup);
        ASSERT_GE(index, 0) << popup;
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    // The item is found by its data and not by its position or text, so the order of the items may
    // change.
    void chooseTag(const char* popup, int tag) { choose(popup, control<QComboBox>(popup)->findData(tag)); }
    // A radio group's cell is chosen (disabled cells through their action).
    void chooseCell(const char* group, int tag) { Q_EMIT control<QButtonGroup>(group)->idClicked(tag); }

    std::shared_ptr<MivContext> context;
    std::unique_ptr<MivPrefDisplayViewController> pane;
};

// Each control writes its setting and the settings post the one notice
// that setting has (or none).
TEST_F(DisplayPane, EachControlStoresItsSettingAndPostsItsNotice)
{
    makePane();
    mivtest::SettingsNoticeRecorder notices(context);
    ASSERT_TRUE(notices.names.isEmpty()) << "making the pane stores nothing";

    // The box's state must equal what stored answers. A setting with the opposite sense is negated
    // in its lambda, as dualPaneVertical is.
    struct CheckCase
    {
        const char* box;
        std::function<bool()> stored;
        QString notice;
    };
    // A short name for the lambdas, which copy the shared pointer and so keep the context alive as
    // long as the tables exist.
    const auto c = context;
    const CheckCase boxes[] = {
        {"tabVariableSize", [c] { return c->tabVariableSize(); }, kTabs},
        {"openTabAnim", [c] { return c->openTabAnimation(); }, kTabs},
        // Ticked stacks the panels: the setting stores side by side.
        {"dualPaneVertical", [c] { return !c->dualVertical(); }, kStructure},
        {"hideTitlebar", [c] { return c->hideTitlebar(); }, QString()},
        {"panelsAnimation", [c] { return c->panelAnimation(); }, QString()},
        {"synchronizeSettings", [c] { return c->synchPanelTablesSettings(); }, QString()},
        {"dockIconActive", [c] { return c->opersOnDock(); }, QString()},
        {"alternateButton", [c] { return c->alternate(); }, kTable},
        {"horizontalGrid", [c] { return c->showHorizontalGrid(); }, kTable},
        {"verticalGrid", [c] { return c->showVerticalGrid(); }, kTable},
        {"boldFolders", [c] { return c->boldFolders(); }, kTable},
        {"caseSensitiveButton", [c] { return c->caseSensitiveNameSorting(); }, kTable},
        {"squareBrackets", [c] { return c->showSquareBrackets(); }, kTable},
        {"showHighlight", [c] { return c->showHighlightOnInactive(); }, kTable},
        {"footerDirs", [c] { return c->dirCountInFooter(); }, kTable},
        {"showParentDir", [c] { return c->showParentDir(); }, kRefresh},
        {"sortFoldersByName", [c] { return c->foldersAlwaysByName(); }, kRefresh},
        {"showLabelAsCircle", [c] { return c->showLabelAsCircle(); }, kRefresh},
        {"calculateAllSizes", [c] { return c->calculateAllSizes(); }, QString()},
        {"commonFavs", [c] { return c->commonFavs(); }, QString()},
        {"commonHistory", [c] { return c->commonHistory(); }, QString()},
    };
    for (const CheckCase& check : boxes) {
        SCOPED_TRACE(check.box);
        QCheckBox* box = control<QCheckBox>(check.box);
        ASSERT_TRUE(box);
        ASSERT_EQ(box->isChecked(), check.stored()) << "shows the stored value";
        // Two clicks test both directions and put the setting back, so that no case depends on the
        // one before it.
        for (int round = 0; round < 2; ++round) {
            box->click();
            EXPECT_EQ(check.stored(), box->isChecked());
            // The whole list is compared: a second notice or one of another kind fails as surely
            // as a missing one.
            EXPECT_EQ(notices.take(), check.notice.isEmpty() ? QStringList() : QStringList{check.notice});
        }
    }
    // The disabled checkbox's action writes its setting when invoked.
    QCheckBox* recent = control<QCheckBox>("addDocsToRecent");
    // click() does nothing on a disabled box, so the signal is sent directly with the state it
    // would carry.
    ASSERT_FALSE(recent->isEnabled());
    Q_EMIT recent->clicked(false);
    EXPECT_FALSE(context->addOpenedDocumentsToRecent());
    EXPECT_TRUE(notices.take().isEmpty());

    // Here what to do, where to read and what to expect differ by case. The expected numbers are
    // qint64 variants, the type the settings are compared in.
    struct ChoiceCase
    {
        const char* what;
        std::function<void()> choose;
        std::function<QVariant()> stored;
        QVariant expected;
        QString notice;
    };
    // The family is picked to differ from the stored one where there is a choice: the last, or the
    // first if the last is already in use. The style below is picked the same way.
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    const QString family = families.last() == context->fontName() ? families.first() : families.last();
    const QStringList styles = MivTabStyleRegistry::styleNames();
    ASSERT_GE(styles.size(), 2);
    const QString style = styles.first() == context->tabStyle() ? styles.last() : styles.first();
    const ChoiceCase choices[] = {
        {"font", [&] { choose("fontPopupButton", control<QComboBox>("fontPopupButton")->findText(family)); },
         [c] { return QVariant(c->fontName()); }, family, kFont},
        {"size",
         [&] { choose("sizePopupButton", control<QComboBox>("sizePopupButton")->findText(QStringLiteral("54"))); },
         [c] { return c->fontSize(); }, QVariant(qint64(54)), kFont},
        {"sidebar icons", [&] { chooseTag("sidebarIconsSizeButton", 2); }, [c] { return c->sidebarIconsSize(); },
         QVariant(qint64(2)), kSidebar},
        {"tab style", [&] { choose("tabStylePopup", control<QComboBox>("tabStylePopup")->findData(style)); },
         [c] { return QVariant(c->tabStyle()); }, style, kTabs},
        {"tab placement", [&] { chooseCell("openTabPlacement", 3); },
         [c] { return QVariant(c->openTabPlacementOption()); }, QVariant(qint64(3)), QString()},
        {"divider", [&] { chooseTag("dividerThicknessButton", 2); }, [c] { return QVariant(c->dividerThickness()); },
         QVariant(qint64(2)), kStructure},
        {"kilobyte", [&] { control<QRadioButton>("fileSizeCalculationFormat.1000")->click(); },
         [c] { return QVariant(c->fileSizeCalculationFormat()); }, QVariant(qint64(1000)), kFont},
        {"permissions", [&] { control<QRadioButton>("permissionFormat.0")->click(); },
         [c] { return QVariant(c->permissionFormat()); }, QVariant(qint64(0)), kFont},
        {"size display", [&] { chooseTag("sizeDisplayFormat", 5); }, [c] { return QVariant(c->sizeDisplayFormat()); },
         QVariant(qint64(5)), kFont},
        {"highlight", [&] { chooseTag("selectionHighlightButton", 1); }, [c] { return QVariant(c->tableHighlight()); },
         QVariant(qint64(1)), kTable},
    };
    // The cases run in order on one context, and each must post its own notice before the next
    // begins.
    for (const ChoiceCase& choice : choices) {
        SCOPED_TRACE(choice.what);
        choice.choose();
        EXPECT_EQ(choice.stored(), choice.expected);
        EXPECT_EQ(notices.take(), choice.notice.isEmpty() ? QStringList() : QStringList{choice.notice});
    }
    // The loop left the kilobyte at 1000, so the example can be read before 1024 is chosen.
    EXPECT_EQ(control<QLabel>("fileSizeExample")->text(), QStringLiteral("1 KB = 1000 B"));
    control<QRadioButton>("fileSizeCalculationFormat.1024")->click();
    EXPECT_EQ(control<QLabel>("fileSizeExample")->text(), QStringLiteral("1 KB = 1024 B"));
}

TEST_F(DisplayPane, TheTabWidthIsStoredAtEachKeystroke)
{
    // The steps build on one another: the field goes from 200 to 0, 5, 51 and 512.
    makePane();
    mivtest::SettingsNoticeRecorder notices(context);
    auto* width = control<MivNumericTextField>("tabConstantSize");
    ASSERT_EQ(width->text(), QStringLiteral("200"));

    width->selectAll();
    // Deleting everything stores 0 and shows it; the field doesn't stay empty.
    QTest::keyClick(width, Qt::Key_Backspace);
    EXPECT_EQ(context->tabConstantSize(), 0);
    EXPECT_EQ(width->text(), QStringLiteral("0"));
    EXPECT_EQ(notices.take(), QStringList{kTabs});

    QTest::keyClick(width, Qt::Key_0);
    EXPECT_EQ(width->text(), QStringLiteral("0"));
    EXPECT_TRUE(notices.take().isEmpty()) << "an unchanged width is not stored again";
    // The digit replaces the lone zero: 5, not 05.
    QTest::keyClick(width, Qt::Key_5);
    EXPECT_EQ(context->tabConstantSize(), 5);
    EXPECT_EQ(width->text(), QStringLiteral("5"));
    QTest::keyClicks(width, QStringLiteral("12"));
    EXPECT_EQ(context->tabConstantSize(), 512);
    // A fourth digit would make 5127. The field refuses it, and the letter after it, so neither
    // changes the width or posts a notice.
    QTest::keyClick(width, Qt::Key_7);
    EXPECT_EQ(width->text(), QStringLiteral("512")) << "three digits at most";
    QTest::keyClick(width, Qt::Key_A);
    EXPECT_EQ(context->tabConstantSize(), 512);
    // This take covers all keys since the 0: 5, 1, 2, 7 and A give three notices, as the last two
    // change nothing.
    EXPECT_EQ(notices.take(), QStringList(3, kTabs)) << "5, 51, 512";

    // Tab widths that fit their titles leave the field nothing to say.
    control<QCheckBox>("tabVariableSize")->click();
    EXPECT_FALSE(width->isEnabled());
    control<QCheckBox>("tabVariableSize")->click();
    EXPECT_TRUE(width->isEnabled());
}

// The two numbers that take effect when editing ends get the field's default
// for an empty text and its lowest value for less.
TEST_F(DisplayPane, HistoryAndRowMarginAreStoredWhenEditingEnds)
{
    makePane();
    // typed is what the field is given, shown what it must turn it into; the stored number must
    // equal shown.
    struct Case
    {
        const char* field;
        QString typed;
        QString shown;
        std::function<qint64()> stored;
    };
    const auto c = context;
    // For the history an empty text becomes 10, 3 is raised to the lowest value 5, and 040 loses
    // its leading zero. For the margin an empty text becomes 0.
    const Case cases[] = {
        {"maxHistoryEntriesField", QString(), QStringLiteral("10"), [c] { return c->maxHistoryEntries(); }},
        {"maxHistoryEntriesField", QStringLiteral("3"), QStringLiteral("5"), [c] { return c->maxHistoryEntries(); }},
        {"maxHistoryEntriesField", QStringLiteral("040"), QStringLiteral("40"), [c] { return c->maxHistoryEntries(); }},
        {"rowHeightMargin", QString(), QStringLiteral("0"), [c] { return c->tableRowHeightMargin(); }},
        {"rowHeightMargin", QStringLiteral("7"), QStringLiteral("7"), [c] { return c->tableRowHeightMargin(); }},
    };
    mivtest::SettingsNoticeRecorder notices(context);
    for (const Case& edit : cases) {
        SCOPED_TRACE(QStringLiteral("%1 '%2'").arg(QLatin1String(edit.field), edit.typed).toStdString());
        auto* field = control<MivNumericTextField>(edit.field);
        // setText doesn't end an edit, so editingFinished is sent by hand; that is the moment the
        // value is corrected and stored.
        field->setText(edit.typed);
        Q_EMIT field->editingFinished();
        EXPECT_EQ(field->text(), edit.shown);
        EXPECT_EQ(edit.stored(), edit.shown.toLongLong());
    }
    // The row margin changes the rows' height: the font notice, for 7 only
    // (0 was stored already).
    EXPECT_EQ(notices.take(), QStringList{kFont});
}

TEST_F(DisplayPane, TheDateExampleFollowsEveryKeystroke)
{
    makePane();
    auto* pattern = control<QLineEdit>("dateFormat");
    auto* example = control<QLabel>("dateFormatExample");
    ASSERT_EQ(pattern->text(), QStringLiteral("dd/MM/yy HH:mm:ss"));
    // As plain text, a pattern such as <b> shows its characters and isn't taken for markup.
    EXPECT_EQ(example->textFormat(), Qt::PlainText);
    mivtest::SettingsNoticeRecorder notices(context);

    // Clearing from code is no keystroke: the recorder below finds the four notices of the four
    // letters and no fifth.
    pattern->clear();
    QTest::keyClicks(pattern, QStringLiteral("yyyy"));
    EXPECT_EQ(context->dateFormat(), QStringLiteral("yyyy"));
    // The expected text is formatted a moment after the label was, so a pattern of years alone
    // keeps the two equal except across a new year.
    EXPECT_EQ(example->text(), plat::DateFormat(QStringLiteral("yyyy")).format(QDateTime::currentDateTime()));
    EXPECT_EQ(notices.take(), QStringList(4, kFont)) << "one notice a keystroke";

    // No valid pattern: stored all the same, the example is what the
    // formatter makes of it.
    pattern->clear();
    QTest::keyClicks(pattern, QStringLiteral("<b>'"));
    EXPECT_EQ(context->dateFormat(), QStringLiteral("<b>'"));
    EXPECT_EQ(example->text(), plat::DateFormat(QStringLiteral("<b>'")).format(QDateTime::currentDateTime()));
}

TEST_F(DisplayPane, ValuesNoItemHasSelectNothingAndStoreNothing)
{
    // Values that match no item, one for each of the four pop-ups; the missing icon size is a null
    // variant.
    context->setFontName(QStringLiteral("No Such Family 1x9"));
    context->setFontSize(QVariant(qint64(99)));
    context->setTabStyle(QStringLiteral("NoSuchStyle"));
    context->setSidebarIconsSize(QVariant());
    // Made before the pane, unlike in most tests here, to catch anything the pane stores while it
    // is being built.
    mivtest::SettingsNoticeRecorder notices(context);
    makePane();
    EXPECT_EQ(control<QComboBox>("fontPopupButton")->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>("sizePopupButton")->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>("tabStylePopup")->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>("sidebarIconsSizeButton")->currentIndex(), -1);
    // The list has 50 sizes and starts at 5; the stored 99 isn't one of them, and it must not be
    // replaced by a size that is.
    EXPECT_EQ(control<QComboBox>("sizePopupButton")->count(), 50);
    EXPECT_EQ(control<QComboBox>("sizePopupButton")->itemText(0), QStringLiteral("5"));
    EXPECT_EQ(context->fontName(), QStringLiteral("No Such Family 1x9"));
    EXPECT_EQ(context->fontSize(), QVariant(qint64(99)));
    EXPECT_TRUE(notices.names.isEmpty());

    // Stored sizes of the other number types find their item.
    context->setFontSize(QVariant(13.0));
    makePane();
    EXPECT_EQ(control<QComboBox>("sizePopupButton")->currentText(), QStringLiteral("13"));
}

TEST_F(DisplayPane, DisabledControlsShowTheStoredValues)
{
    // Stored before the pane is made and different from what it would otherwise show, so the
    // checks prove that disabled controls are filled too.
    context->setMaxHistoryEntries(33);
    context->setTableRowHeightMargin(4);
    context->setOpenTabPlacementOption(2);
    context->setAddOpenedDocumentsToRecent(false);
    context->setTabVariableSize(true);
    makePane();
    EXPECT_EQ(control<QLineEdit>("maxHistoryEntriesField")->text(), QStringLiteral("33"));
    EXPECT_EQ(control<QLineEdit>("rowHeightMargin")->text(), QStringLiteral("4"));
    EXPECT_TRUE(control<QRadioButton>("openTabPlacement.2")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("addDocsToRecent")->isChecked());
    // tabConstantSize is in this list because variable tab widths were switched on above; the
    // other names are disabled without any such setting.
    for (const char* name : {"maxHistoryEntriesField", "rowHeightMargin", "addDocsToRecent", "openTabPlacement.1",
                             "openTabPlacement.2", "openTabPlacement.3", "tabConstantSize"}) {
        EXPECT_FALSE(control<QWidget>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(control<QWidget>("hideTitlebar")->isEnabled());
    // isHidden tells whether the widget itself was hidden. isVisible would be false for every
    // control here, as the pane is never shown.
    EXPECT_TRUE(control<QWidget>("selectionHighlightButton")->isHidden());
    EXPECT_TRUE(control<QWidget>("selectionHighlightLabel")->isHidden());

    // The pop-up must list the titles, not the stored names, sorted without regard to case.
    QStringList sorted;
    for (const QString& style : MivTabStyleRegistry::styleNames())
        sorted << MivTabStyleRegistry::displayTitle(style);
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    auto* popup = control<QComboBox>("tabStylePopup");
    QStringList shown;
    for (int i = 0; i < popup->count(); ++i)
        shown << popup->itemText(i);
    EXPECT_EQ(shown, sorted);
    // The item's data holds the stored name, which is what links a title to its style.
    EXPECT_EQ(popup->currentData().toString(), context->tabStyle());
}

// The stored style names keep their spelling; the pane shows what each
// draws, and choosing a title stores the name it stands for.
TEST_F(DisplayPane, TabStylesShowTheirLookAndStoreTheirName)
{
    // The stored name FinderLike stands for the title Flat, and Adium for Unified; the test goes
    // from name to title and then back.
    context->setTabStyle(QStringLiteral("FinderLike"));
    makePane();
    auto* popup = control<QComboBox>("tabStylePopup");
    EXPECT_EQ(popup->currentText(), QStringLiteral("Flat"));
    QStringList shown;
    for (int i = 0; i < popup->count(); ++i)
        shown << popup->itemText(i);
    for (const char* title : {"Card", "Flat", "Unified"})
        EXPECT_TRUE(shown.contains(QLatin1String(title))) << title;
    // The stored names must not appear as titles of their own beside the ones that stand for them.
    for (const char* name : {"FinderLike", "Adium"})
        EXPECT_FALSE(shown.contains(QLatin1String(name))) << "the stored name " << name << " is not shown";
    // Unified comes first, so that choosing Flat afterwards is a real change back to the starting
    // style.
    choose("tabStylePopup", popup->findText(QStringLiteral("Unified")));
    EXPECT_EQ(context->tabStyle(), QStringLiteral("Adium"));
    choose("tabStylePopup", popup->findText(QStringLiteral("Flat")));
    EXPECT_EQ(context->tabStyle(), QStringLiteral("FinderLike"));
}

// The window reads the settings once: shown again, it shows what it showed.
TEST_F(DisplayPane, ShowingTheWindowAgainRereadsNothing)
{
    // The window holds its own pane here; the fixture's pane stays empty, so controls are looked
    // up through the window and not with control().
    MivPreferencesWindow window;
    window.addPane(new MivPrefDisplayViewController);
    window.showWindow();
    auto* bold = window.findChild<QCheckBox*>(QStringLiteral("boldFolders"));
    ASSERT_TRUE(bold);
    ASSERT_FALSE(bold->isChecked());
    // Changes the setting behind the pane's back while the window is open, so a reread at any
    // later step would tick the box.
    context->setBoldFolders(true);
    window.hide();
    window.showWindow();
    // Called once more by hand, so that the pane's own appearing is covered as well as the
    // window's.
    window.selectedPane()->viewDidAppear();
    EXPECT_FALSE(bold->isChecked());
}

} // namespace
