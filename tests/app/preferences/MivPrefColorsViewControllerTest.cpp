/*
 * Drives the colours pane through its real controls and checks three places for the result: the
 * pane, the stored light or dark scheme in the shared MivContext, and the rules compiled from it.
 * The fixture decides the appearance through a provider it installs, so a test can switch schemes
 * by flipping a flag and posting a notice. Rules and appearance are normally set before the pane
 * is made, because the pane takes its first content from the context. The context is global to the
 * process, hence the reset before and after each test.
 */
#include "PreferencesTestSupport.h"
#include "support/QtPrinters.h"
#include "support/widgets/HeldInput.h"

#include "FileData/MivFileDataHelpers.h"
#include "app/colors/MivColorDef.h"
#include "app/controls/MivColorWell.h"
#include "app/preferences/MivColorRulesModel.h"
#include "app/preferences/MivPrefColorsViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivDefaultColorRules.h"
#include "platform/Color.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Posting this name is how switchAppearance announces a change; the flag alone would tell nobody.
const QString kAppearance = QStringLiteral("EffectiveAppearanceChangedNotification");
const QString kColorArray = QStringLiteral("colorArray");

// Reduces rules to their definitions in list order, duplicates included, so a comparison checks
// order and number as well as names.
QStringList definitionsOf(const QList<MivColorDef>& rules)
{
    QStringList out;
    for (const MivColorDef& rule : rules)
        out << rule.definition;
    return out;
}

// The same for a stored scheme, where the rules sit in a variant list. A scheme without that key
// gives an empty list.
QStringList definitionsOf(const QVariantMap& scheme)
{
    QStringList out;
    for (const QVariant& value : scheme.value(kColorArray).toList())
        out << value.value<MivColorDef>().definition;
    return out;
}

// An invalid colour leaves the rule with the colour a new MivColorDef has.
MivColorDef rule(const QString& definition, QColor color, const QString& attributes = QString())
{
    MivColorDef made;
    made.definition = definition;
    made.attributes = attributes;
    if (color.isValid())
        made.color = plat::Color::fromRgba(color);
    return made;
}

class ColorsPane : public ::testing::Test
{
protected:
    // The appearance provider goes in before initialize, so that the context can ask for the
    // appearance from the start. It captures the fixture and must not outlive it.
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivContext::setDarkModeProvider([this] { return dark; });
        MivContext::initialize();
        context = MivContext::context();
        ASSERT_TRUE(context);
    }
    // The pane goes before the context it works on. The provider is taken out because its lambda
    // points at this fixture, which is about to be destroyed, and the file data hooks are cleared
    // so that nothing carries over into the next test.
    void TearDown() override
    {
        pane.reset();
        context.reset();
        MivContext::resetForTesting();
        MivContext::setDarkModeProvider(nullptr);
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    // The current scheme's rules replaced by these, before the pane is made.
    void useRules(const QList<MivColorDef>& rules)
    {
        // Writes to the scheme of the appearance in effect, so call switchAppearance first when
        // the dark one is meant. The value is only stored by the first call; updateColorDefs then
        // brings the compiled rules in line.
        QVariantList list;
        for (const MivColorDef& r : rules)
            list.append(QVariant::fromValue(r));
        context->setCurrentColorsValue(kColorArray, list);
        context->updateColorDefs();
    }
    // The new pane is constructed before the assignment destroys the old one. Pointers taken from
    // an earlier pane, its controls and model included, are dead afterwards.
    MivPrefColorsViewController& makePane()
    {
        pane = std::make_unique<MivPrefColorsViewController>();
        return *pane;
    }
    template <class T>
    T* control(const char* name)
    {
        // A wrong name or type is reported by name, but the check doesn't stop the test: the null
        // pointer still goes back to the caller.
        T* found = pane->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Replaces the selection by adding one row at a time, so the last number in the list is also
    // the last row selected.
    void selectRows(const QList<int>& rows)
    {
        QTableView* table = pane->colorTable();
        table->clearSelection();
        for (const int row : rows)
            table->selectionModel()->select(pane->rulesModel()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Stored colours may be system colours; resolving them against the palette gives a plain
    // QColor that can be compared.
    static QColor wellColor(const QVariantMap& scheme, const char* key)
    {
        return scheme.value(QLatin1String(key)).value<plat::Color>().resolved(QGuiApplication::palette());
    }
    // The flag must change before the post, because a listener that asks the provider during the
    // notice has to get the new answer.
    void switchAppearance(bool toDark)
    {
        dark = toDark;
        plat::NotificationBus::defaultBus().post(kAppearance);
    }

    // Read through the provider whenever the appearance is asked for, not copied.
    bool dark = false;
    std::shared_ptr<MivContext> context;
    std::unique_ptr<MivPrefColorsViewController> pane;
};

// In the dark appearance the pane edits the dark scheme alone; the light
// appearance brings the light scheme's colours and rules at once.
TEST_F(ColorsPane, EditsReachTheSchemeOfTheAppearanceInEffect)
{
    switchAppearance(true);
    QVariantMap light = *context->lightColors();
    // One light rule against the 13 the dark scheme starts with makes it plain from the count
    // which scheme the pane shows.
    light.insert(kColorArray, QVariantList{QVariant::fromValue(rule(QStringLiteral("*.light"), Qt::darkGreen))});
    light.insert(QStringLiteral("fontColor"), QVariant::fromValue(plat::Color::fromRgba(QColor(1, 2, 3))));
    context->setLightColors(light);
    makePane();
    EXPECT_EQ(pane->colorDefs().size(), 13);

    // Made after the pane and the scheme set-up, so it holds nothing but the notices of the two
    // edits below.
    mivtest::SettingsNoticeRecorder notices(context);
    control<MivColorWell>("fontColor")->chooseColor(QColor(200, 100, 50));
    control<QCheckBox>("negativeSelectionButton")->click();
    EXPECT_EQ(wellColor(*context->darkColors(), "fontColor"), QColor(200, 100, 50));
    EXPECT_EQ(context->darkColors()->value(QStringLiteral("negativeSelection")), QVariant(true));
    EXPECT_EQ(*context->lightColors(), light) << "the light scheme is untouched";
    EXPECT_EQ(notices.take(), QStringList(2, QStringLiteral("FileTablePreferencesChangeNotification")));

    switchAppearance(false);
    // The controls are looked up again, but the pane is the same one: it must reload by itself on
    // the notice.
    EXPECT_EQ(control<MivColorWell>("fontColor")->color(), QColor(1, 2, 3));
    EXPECT_FALSE(control<QCheckBox>("negativeSelectionButton")->isChecked());
    EXPECT_EQ(definitionsOf(pane->colorDefs()), QStringList{QStringLiteral("*.light")});
    switchAppearance(true);
    EXPECT_EQ(control<MivColorWell>("fontColor")->color(), QColor(200, 100, 50));
    EXPECT_EQ(pane->colorDefs().size(), 13);
}

TEST_F(ColorsPane, ResetRestoresThePanelColoursOfBothSchemesAndKeepsEveryRule)
{
    makePane();
    control<QLineEdit>("selectedDefinition")->setText(QStringLiteral("*.log"));
    control<QPushButton>("addDefButton")->click();
    // The added rule makes 14 of the 13 defaults, and the mark colour now differs from its
    // default, so the reset has something to restore and something to keep.
    control<MivColorWell>("markColor")->chooseColor(QColor(0, 0, 255));
    // The pane is editing the light scheme, so the dark one is changed straight in the context.
    QVariantMap darkScheme = *context->darkColors();
    darkScheme.insert(QStringLiteral("markColor"), QVariant::fromValue(plat::Color::fromRgba(QColor(0, 255, 0))));
    context->setDarkColors(darkScheme);
    const QStringList lightRules = definitionsOf(*context->lightColors());
    const QStringList darkRules = definitionsOf(*context->darkColors());
    ASSERT_EQ(lightRules.size(), 14);

    control<QPushButton>("resetButton")->click();
    // Red is what the reset must bring back for markColor in both schemes.
    const QColor red = plat::Color::fromSystem(plat::SystemColor::Red).resolved(QGuiApplication::palette());
    EXPECT_EQ(wellColor(*context->lightColors(), "markColor"), red);
    EXPECT_EQ(wellColor(*context->darkColors(), "markColor"), red);
    EXPECT_EQ(control<MivColorWell>("markColor")->color(), red);
    EXPECT_EQ(definitionsOf(*context->lightColors()), lightRules);
    EXPECT_EQ(definitionsOf(*context->darkColors()), darkRules);
    EXPECT_EQ(definitionsOf(pane->colorDefs()), lightRules);
}

// The pane opens with its first rule selected whatever keys the hand on the
// keyboard holds (a shortcut with Shift opened it): the program's own
// selection is no click to extend or toggle.
TEST_F(ColorsPane, TheFirstRuleIsSelectedWhateverModifiersAreHeld)
{
    for (const Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::ShiftModifier | Qt::ControlModifier}) {
        SCOPED_TRACE(::testing::Message() << "held 0x" << std::hex << int(held));
        mivtest::HeldModifiers hand(held);
        // Made while the modifiers are held, since the first selection happens during
        // construction. The holder is renewed in each round.
        makePane();
        EXPECT_TRUE(control<QPushButton>("removeDefButton")->isEnabled());
        const QModelIndexList rows = pane->colorTable()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front().row(), 0);
    }
}

TEST_F(ColorsPane, AddingAndRemovingRulesReachTheScheme)
{
    makePane();
    auto* remove = control<QPushButton>("removeDefButton");
    EXPECT_TRUE(remove->isEnabled()) << "the first rule is selected";
    pane->colorTable()->clearSelection();
    EXPECT_FALSE(remove->isEnabled());

    // Nothing typed is checked: a rule with neither part colours nothing.
    control<QLineEdit>("selectedDefinition")->setText(QStringLiteral("<b>*.md</b>"));
    control<QLineEdit>("selectedAttrs")->setText(QStringLiteral("-rw*"));
    control<MivColorWell>("selectedColor")->setColor(QColor(9, 8, 7));
    control<QPushButton>("addDefButton")->click();
    // A second rule with both texts empty: the pane keeps it as row 14, after the one added as row
    // 13.
    control<QLineEdit>("selectedDefinition")->clear();
    control<QLineEdit>("selectedAttrs")->clear();
    control<QPushButton>("addDefButton")->click();
    QList<MivColorDef> rules = pane->colorDefs();
    ASSERT_EQ(rules.size(), 15);
    EXPECT_EQ(rules[13], rule(QStringLiteral("<b>*.md</b>"), QColor(9, 8, 7), QStringLiteral("-rw*")));
    EXPECT_EQ(pane->rulesModel()->index(13, 0).data().toString(), QStringLiteral("<b>*.md</b>")) << "plain text";
    // The 13 defaults and the *.md rule are compiled, 14 in all, against 15 listed.
    EXPECT_EQ(context->attributeColorDefs()->size(), 14) << "compiled at once; the empty rule takes no part";

    // Rows that don't touch, the last one among them, catch a removal that shifts the indexes of
    // rows still to go.
    selectRows({1, 3, 14});
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    QStringList expected = definitionsOf(rules);
    // Taken out from the highest index down, so that the lower ones still mean the same rows.
    expected.removeAt(14);
    expected.removeAt(3);
    expected.removeAt(1);
    EXPECT_EQ(definitionsOf(pane->colorDefs()), expected);
    EXPECT_EQ(definitionsOf(*context->lightColors()), expected);
    // No row is selected after the removal, so a second click has nothing to remove.
    EXPECT_FALSE(remove->isEnabled());
}

// Moves by drag: the drop row is the gap above that row (the row count is
// the end), as the table offers them.
TEST_F(ColorsPane, DragsMoveRulesBetweenRows)
{
    QList<MivColorDef> six;
    for (int i = 0; i < 6; ++i)
        six << rule(QStringLiteral("r%1").arg(i), QColor(10 * i, 0, 0));
    // The drop row is counted before the dragged row is taken out: dragging 1 to gap 4 puts r1 at
    // index 3, between r3 and r4. Dragging upwards needs no such shift, so 4 to gap 1 lands at
    // index 1.
    struct Case
    {
        int from;
        int dropRow;
        bool accepted;
        const char* order;
    };
    const Case cases[] = {
        {1, 4, true, "r0 r2 r3 r1 r4 r5"}, // the second rule into fourth place
        {4, 1, true, "r0 r4 r1 r2 r3 r5"},  {0, 6, true, "r1 r2 r3 r4 r5 r0"},
        {5, 0, true, "r5 r0 r1 r2 r3 r4"},  {2, 3, true, "r0 r1 r2 r3 r4 r5"}, // just below itself: stays
        {2, 2, false, "r0 r1 r2 r3 r4 r5"}, {99, 1, false, "r0 r1 r2 r3 r4 r5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.from).arg(c.dropRow).toStdString());
        useRules(six);
        makePane();
        MivColorRulesModel* model = pane->rulesModel();
        // Row 99 has no index to drag. That case starts from genuine data for row 0, whose row
        // number is then overwritten, so the refusal comes from the range and not from the data's
        // origin.
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(c.from < 6 ? c.from : 0, 0)}));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->data(MivColorRulesModel::kRowMimeType), QByteArray::number(c.from < 6 ? c.from : 0));
        if (c.from >= 6)
            data->setData(MivColorRulesModel::kRowMimeType, QByteArray::number(c.from));
        // The order is checked after refused drops too: they must leave both the pane and the
        // stored scheme as they were.
        EXPECT_EQ(model->dropMimeData(data.get(), Qt::CopyAction, c.dropRow, 0, QModelIndex()), c.accepted);
        const QString order = QString::fromLatin1(c.order);
        EXPECT_EQ(definitionsOf(pane->colorDefs()).join(QLatin1Char(' ')), order);
        EXPECT_EQ(definitionsOf(*context->lightColors()).join(QLatin1Char(' ')), order);
    }

    // Onto a row, or data that no drag of this table made: refused.
    useRules(six);
    makePane();
    MivColorRulesModel* model = pane->rulesModel();
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0)}));
    // Row and column of -1 with a valid parent is how Qt reports a drop onto an item instead of
    // between two.
    EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model->index(3, 0)));
    EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, model->index(3, 0)));
    // The type and row number are right, yet the data did not come from the model's mimeData, and
    // that is enough to refuse it.
    QMimeData foreign;
    foreign.setData(MivColorRulesModel::kRowMimeType, "1");
    EXPECT_FALSE(model->dropMimeData(&foreign, Qt::CopyAction, 4, 0, QModelIndex()));
    EXPECT_EQ(definitionsOf(pane->colorDefs()).join(QLatin1Char(' ')), QStringLiteral("r0 r1 r2 r3 r4 r5"));
    EXPECT_FALSE(model->flags(model->index(3, 0)) & Qt::ItemIsDropEnabled);
    // After a move action the view would delete the source row itself, though the model has
    // already moved it.
    EXPECT_FALSE(model->supportedDragActions() & Qt::MoveAction) << "the view never removes the dragged row";
}

// The selected row shows the rule's colour behind white text (black in the
// dark appearance); other rows show their text in their rule's colour.
TEST_F(ColorsPane, TheSelectedRowShowsTheRuleColourBehindContrastingText)
{
    const QColor first(20, 120, 40), second(200, 30, 160);
    for (const bool darkAppearance : {false, true}) {
        SCOPED_TRACE(darkAppearance ? "dark" : "light");
        // The appearance comes first because useRules writes to the scheme in effect.
        switchAppearance(darkAppearance);
        useRules({rule(QStringLiteral("WWWWWWWWWWWW"), first), rule(QStringLiteral("MMMMMMMMMMMM"), second)});
        makePane();
        QTableView* table = pane->colorTable();
        pane->resize(700, 600);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        // Through the selection model: selectRow follows the keyboard's
        // modifiers as the application last saw them, which an earlier test
        // in the same process may have left held.
        selectRows({0});
        const QImage image = table->viewport()->grab().toImage();
        // Counts the pixels of a definition cell that match a colour exactly, with the cell's area
        // beside it. Blended pixels at the edges of letters don't count, so the text checks ask
        // for more than 10 and not for a share of the area.
        const auto pixels = [&](int row, QColor wanted) {
            const QRect rect = table->visualRect(pane->rulesModel()->index(row, MivColorRulesModel::DefinitionColumn));
            int count = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x)
                    count += image.pixelColor(x, y) == wanted ? 1 : 0;
            }
            return std::pair{count, rect.width() * rect.height()};
        };
        const QColor text = darkAppearance ? QColor(Qt::black) : QColor(Qt::white);
        // A filled background covers more than half the cell, while coloured letters cover less;
        // that half is what tells the two apart.
        const auto [background, area] = pixels(0, first);
        EXPECT_GT(background, area / 2) << "the rule's colour fills the selected row";
        EXPECT_GT(pixels(0, text).first, 10) << "the text stands out on it";
        EXPECT_LT(pixels(1, second).first, area / 2) << "an unselected row has no background of its colour";
        EXPECT_GT(pixels(1, second).first, 10) << "its text is drawn in its colour";
        pane.reset();
    }
}

// A cell edit, a picked colour and a drag each reach the compiled rules and
// tell the panels to redraw.
TEST_F(ColorsPane, EditsRecompileTheRulesAndTellThePanels)
{
    useRules({rule(QStringLiteral("*.txt"), QColor(1, 1, 1)), rule(QStringLiteral("*.log"), QColor(2, 2, 2))});
    makePane();
    mivtest::SettingsNoticeRecorder notices(context);
    MivColorRulesModel* model = pane->rulesModel();
    // Takes the first compiled rule that matches, so the order of the rules decides. An invalid
    // QColor means that none did.
    const auto colourFor = [this](const QString& name) {
        for (const MivColorDefinitionPtr& compiled : context->colorDefinitions()) {
            if (compiled->matches(name, QStringLiteral("-rw-r--r--")))
                return compiled->color();
        }
        return QColor();
    };
    EXPECT_EQ(colourFor(QStringLiteral("a.md")), QColor());

    EXPECT_TRUE(
        model->setData(model->index(0, MivColorRulesModel::DefinitionColumn), QStringLiteral("*.md"), Qt::EditRole));
    EXPECT_EQ(colourFor(QStringLiteral("a.md")), QColor(1, 1, 1));
    EXPECT_EQ(notices.take(), QStringList{QStringLiteral("FileTablePreferencesChangeNotification")});
    // The colour column takes no typed text; colours come from the panel.
    EXPECT_FALSE(model->setData(model->index(0, MivColorRulesModel::ColorColumn), QStringLiteral("red"), Qt::EditRole));

    // A double-click opens the colour panel on the last selected rule; a
    // colour picked there recolours it.
    selectRows({0, 1});
    pane->doubleClick({0, 1});
    ASSERT_TRUE(pane->colorPanel());
    EXPECT_TRUE(pane->colorPanel()->isVisible());
    // Row 1 was selected last, so the panel starts with the log rule's colour and not with that of
    // row 0.
    EXPECT_EQ(pane->colorPanel()->currentColor(), QColor(2, 2, 2));
    pane->colorPanel()->setCurrentColor(QColor(90, 80, 70));
    EXPECT_EQ(colourFor(QStringLiteral("x.log")), QColor(90, 80, 70));
    EXPECT_EQ(colourFor(QStringLiteral("a.md")), QColor(1, 1, 1));

    // Moving the log rule above the other changes which colour a name both match gets.
    model->setData(model->index(1, MivColorRulesModel::DefinitionColumn), QStringLiteral("*.md"), Qt::EditRole);
    // Both rules now match a.md, and the upper one still wins until the drag.
    EXPECT_EQ(colourFor(QStringLiteral("a.md")), QColor(1, 1, 1));
    // Row 1 into gap 0 puts the recoloured rule on top.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0)}));
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_EQ(colourFor(QStringLiteral("a.md")), QColor(90, 80, 70));
}

} // namespace
