/*
 * Checks how key strokes become shortcuts: a recorder is started, strokes are sent to another
 * widget, and the recorder must take them first and then store, refuse or pass them on. The
 * fixture gives each test a menu bar to conflict with and a window holding a text field, a
 * standard recorder and a row recorder. The rules for valid combinations, menu conflicts and texts
 * are also checked directly, without recording. The last test records inside a table cell's
 * editor. Where a stroke raises an alert, its answer has to be preset before the stroke is sent.
 */
#include "app/preferences/MivShortcutRecorder.h"
#include "app/preferences/MivShortcutEditor.h"
#include "app/preferences/MivShortcutTextFieldCell.h"
#include "app/preferences/MivShortcutView.h"
#include "platform/KeyCodeAdapter.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Key = plat::KeyCodeAdapter;
// Qt's modifiers map onto these masks by role, not by name: Qt's Control goes with kCommand, Alt
// with kOption and Meta with kControl. So Ctrl+W is recorded as {13, kCommand}, while {96,
// kControl} reads "Meta+F5".
constexpr quint64 kShift = Key::kShiftKeyMask;
constexpr quint64 kControl = Key::kControlKeyMask;
constexpr quint64 kOption = Key::kOptionKeyMask;
constexpr quint64 kCommand = Key::kCommandKeyMask;

// A main menu to conflict with, and a window holding a standard recorder,
// a row recorder and a field that has the focus, as a pane's table would.
class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QMenu* file = main.menuBar()->addMenu(QStringLiteral("File"));
        taken = file->addAction(QStringLiteral("Taken"));
        taken->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
        QMenu* nested = file->addMenu(QStringLiteral("Nested"));
        deep = nested->addAction(QStringLiteral("Deep"));
        deep->setShortcut(QKeySequence(Qt::Key_F5));
        // The submenu's own item and the action inside it both hold F5, so the order of the search
        // decides which is found: MenuConflictRule expects the inner one.
        nested->menuAction()->setShortcut(QKeySequence(Qt::Key_F5));
        QMenu* edit = main.menuBar()->addMenu(QStringLiteral("Edit"));
        newItem = edit->addAction(QStringLiteral("New"));
        newItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
        at = edit->addAction(QStringLiteral("At"));
        // Written with the symbol, though typed as Shift and the 2 key. With Ctrl+2 on the next
        // item, key 19 with kCommand must find that one, and with kShift added must find this one.
        at->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_At));
        two = edit->addAction(QStringLiteral("Two"));
        two->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));

        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        standard = new MivShortcutRecorder(&window);
        row = new MivShortcutView(&window);
        for (QWidget* widget : std::initializer_list<QWidget*>{field, standard, row})
            layout->addWidget(widget);
        // Both recorders get the same menu bar, so a combination taken there is refused by both.
        standard->setMenuBar(main.menuBar());
        row->setMenuBar(main.menuBar());
        // A key of the recorder's own window: recording takes it first.
        windowKey = new QAction(&window);
        windowKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        window.addAction(windowKey);
        // The standard recorder passes Ctrl+W on and the row recorder takes it, so this action
        // shows which of the two happened.
        closeKey = new QAction(&window);
        closeKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        window.addAction(closeKey);
        window.show();
        window.activateWindow();
        // A fatal failure here keeps the test body from running, but TearDown still runs; it needs
        // the two recorders, which are set by this point.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }
    void TearDown() override
    {
        // Only one recorder in the process records at a time, so a recording left open by a test
        // is ended before the next one starts.
        standard->stopRecording();
        row->stopRecording();
    }

    QMainWindow main;
    // Declared after the main window and so destroyed before it: the recorders, children of this
    // window, are gone before the menu bar they were given.
    QWidget window;
    QAction* taken = nullptr;
    QAction* deep = nullptr;
    QAction* newItem = nullptr;
    QAction* at = nullptr;
    QAction* two = nullptr;
    QAction* windowKey = nullptr;
    QAction* closeKey = nullptr;
    QLineEdit* field = nullptr;
    MivShortcutRecorder* standard = nullptr;
    MivShortcutView* row = nullptr;
};

// What one stroke leads to. Beep and Alert leave the recording on, the other four end it. Recorded
// and Cleared change the value, the other four keep the one set before.
enum class Outcome { Recorded, Cleared, PassedOn, Beep, Alert, Unchanged };

const char* nameOf(Outcome outcome)
{
    // Indexed by the enumerator's number, so the names must stay in the order of Outcome, and a
    // new outcome needs its name at the same place.
    const char* names[] = {"recorded", "cleared", "passed on", "beep", "alert", "unchanged"};
    return names[int(outcome)];
}

// Every step of recording, for the standard recorder (all checks on) and a
// pane row's recorder (checks off), from the same start value.
TEST_F(RecorderTest, RecordingStepsForBothHookSets)
{
    // `recorded` is compared only for a recorder whose outcome is Recorded; where neither records,
    // it is left as {}. Note that {0, 0} is a real shortcut, the A key without modifiers, and not
    // an empty value.
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Outcome standard;
        Outcome row;
        MivToolShortcut recorded;
    };
    // The row recorder skips the checks on validity, clearing and passing on, but not the search
    // for conflicts: Ctrl+Alt+K and F5 raise the alert in both. Adding Shift to Ctrl+W is enough
    // to have it recorded instead of passed on. Alt is enough for Space but not for B in the
    // standard recorder. Escape keeps the old value, with or without Ctrl.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, Outcome::Beep, Outcome::Recorded, {0, 0}},
        {Qt::Key_Z, Qt::ShiftModifier, Outcome::Beep, Outcome::Recorded, {6, kShift}},
        {Qt::Key_Backspace, Qt::NoModifier, Outcome::Cleared, Outcome::Recorded, {51, 0}},
        {Qt::Key_Delete, Qt::NoModifier, Outcome::Cleared, Outcome::Recorded, {117, 0}},
        {Qt::Key_W, Qt::ControlModifier, Outcome::PassedOn, Outcome::Recorded, {13, kCommand}},
        {Qt::Key_Q, Qt::ControlModifier, Outcome::PassedOn, Outcome::Recorded, {12, kCommand}},
        {Qt::Key_W,
         Qt::ControlModifier | Qt::ShiftModifier,
         Outcome::Recorded,
         Outcome::Recorded,
         {13, kCommand | kShift}},
        {Qt::Key_Escape, Qt::NoModifier, Outcome::Unchanged, Outcome::Unchanged, {}},
        {Qt::Key_Escape, Qt::ControlModifier, Outcome::Unchanged, Outcome::Unchanged, {}},
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, Outcome::Alert, Outcome::Alert, {}},
        {Qt::Key_F5, Qt::NoModifier, Outcome::Alert, Outcome::Alert, {}},
        {Qt::Key_F6, Qt::NoModifier, Outcome::Recorded, Outcome::Recorded, {97, 0}},
        {Qt::Key_E, Qt::ControlModifier, Outcome::Recorded, Outcome::Recorded, {14, kCommand}},
        {Qt::Key_Space, Qt::AltModifier, Outcome::Recorded, Outcome::Recorded, {49, kOption}},
        {Qt::Key_B, Qt::AltModifier, Outcome::Beep, Outcome::Recorded, {11, kOption}},
        {Qt::Key_Return, Qt::NoModifier, Outcome::Beep, Outcome::Recorded, {36, 0}},
    };
    // No case records this combination and no menu item holds it, so a value that was kept can be
    // told from one that was recorded.
    const MivToolShortcut start{3, kCommand | kOption};
    // The cast gives both elements the same type, which the braced list needs.
    for (MivShortcutRecorder* recorder : {standard, static_cast<MivShortcutRecorder*>(row)}) {
        const bool isRow = recorder == row;
        for (const Case& test : cases) {
            const Outcome expected = isRow ? test.row : test.standard;
            SCOPED_TRACE(QStringLiteral("%1 %2 -> %3")
                             .arg(isRow ? QStringLiteral("row") : QStringLiteral("standard"),
                                  QKeySequence(QKeyCombination(test.modifiers, test.key)).toString(),
                                  QLatin1String(nameOf(expected)))
                             .toStdString());
            recorder->setShortcutValue(start);
            // The spies and the alert responder are made anew for each case, so their counts cover
            // this one stroke.
            QSignalSpy beeps(recorder, &MivShortcutRecorder::beeped);
            QSignalSpy windowKeys(windowKey, &QAction::triggered);
            QSignalSpy closeKeys(closeKey, &QAction::triggered);
            QSignalSpy menuKeys(taken, &QAction::triggered);
            mivtest::PresetAlertResponder alerts;
            if (expected == Outcome::Alert)
                alerts.pressButton(0);
            ASSERT_TRUE(recorder->startRecording());
            // Sent to the field and not to the recorder, which has to catch the stroke ahead of
            // the widget it is meant for.
            QTest::keyClick(field, test.key, test.modifiers);
            if (expected == Outcome::Alert) {
                // The alert is over only when its preset answer is used and no modal widget is
                // left; an earlier look could find the dialog still open.
                ASSERT_TRUE(
                    mivtest::waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
            }

            EXPECT_EQ(recorder->isRecording(), expected == Outcome::Beep || expected == Outcome::Alert);
            EXPECT_EQ(beeps.size(), expected == Outcome::Beep ? 1 : 0);
            const std::optional<MivToolShortcut> value = recorder->shortcutValue();
            switch (expected) {
            case Outcome::Recorded:
                EXPECT_EQ(value, test.recorded);
                break;
            case Outcome::Cleared:
                EXPECT_FALSE(value);
                break;
            default:
                EXPECT_EQ(value, start);
            }
            EXPECT_EQ(alerts.seen().size(), expected == Outcome::Alert ? 1u : 0u);
            // Keys that recording takes never fire; a passed-on key reaches
            // the application.
            EXPECT_EQ(windowKeys.size(), 0);
            EXPECT_EQ(menuKeys.size(), 0);
            // Ctrl+Q is passed on as well, but no action of the fixture holds it, so only Ctrl+W
            // leaves something to count.
            const bool closePassed = expected == Outcome::PassedOn && test.key == Qt::Key_W;
            EXPECT_EQ(closeKeys.size(), closePassed ? 1 : 0);
            // After a beep or an alert the recorder is still running, and a dialog may have taken
            // the activation from the window. Both are put right before the next case.
            recorder->stopRecording();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
    }
}

// The alert names the combination as the menus write it and the item that
// holds it; recording goes on, and the next stroke is taken.
TEST_F(RecorderTest, AConflictNamesTheItemAndRecordingGoesOn)
{
    mivtest::PresetAlertResponder alerts;
    alerts.pressButton(0);
    row->startRecording();
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].texts,
              (QStringList{
                  QStringLiteral("The key combination Ctrl+Shift+N cannot be used"),
                  QStringLiteral(
                      "This shortcut cannot be used because it is already used by the menu item \u2018New\u2019.")}));
    EXPECT_EQ(alerts.seen()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(alerts.seen()[0].windowModal);
    ASSERT_TRUE(row->isRecording());
    // With no modifier held the text is empty while recording: the refused combination is not left
    // showing.
    EXPECT_EQ(row->shownText(), QString());

    // Differs from the combination of New in its modifiers alone, which is enough to be free. The
    // row is not started again: the same recording takes this stroke.
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(row->isRecording());
    EXPECT_EQ(row->shortcutValue(), (MivToolShortcut{45, kCommand | kOption}));
    EXPECT_EQ(row->shownText(), QStringLiteral("Ctrl+Alt+N"));
}

// The function keys tried here are valid with or without modifiers. The other keys need kCommand
// or kControl, except Space, for which kOption will do. Shift never makes a combination valid by
// itself: {49, kOption | kShift} passes because of kOption, and {49, kShift} fails.
TEST_F(RecorderTest, ValidityOfCombinations)
{
    const struct
    {
        quint16 keyCode;
        quint64 modifiers;
        bool valid;
    } cases[] = {
        {122, 0, true},               // F1
        {90, kShift | kOption, true}, // F20
        {96, kShift, true},           // F5
        {0, 0, false},                // A
        {0, kShift, false},
        {0, kCommand, true},
        {0, kControl, true},
        {0, kCommand | kShift, true},
        {0, kOption, false},
        {0, kOption | kShift, false},
        {0, kOption | kCommand, true},
        {49, kOption, true}, // Space
        {49, kOption | kShift, true},
        {49, 0, false},
        {49, kShift, false},
        {36, 0, false},        // Return
        {123, kOption, false}, // an arrow
    };
    for (const auto& test : cases) {
        EXPECT_EQ(MivShortcutRecorder::isValidCombination({test.keyCode, test.modifiers}), test.valid)
            << test.keyCode << " " << test.modifiers;
    }
}

// Conflicts are sought through the whole menu bar, a submenu before its
// own item; a shifted symbol is its key with Shift.
TEST_F(RecorderTest, MenuConflictRule)
{
    // A null item means that no conflict is expected. The modifiers must match exactly: New holds
    // N with kCommand and kShift, so N with kCommand alone, or with kOption added, is free.
    const struct
    {
        quint16 keyCode;
        quint64 modifiers;
        QAction* item;
    } cases[] = {
        {45, kCommand | kShift, newItem},
        {45, kCommand, nullptr},
        {45, kCommand | kShift | kOption, nullptr},
        {40, kCommand | kOption, taken},
        {19, kCommand, two},
        {19, kCommand | kShift, at},
        {96, 0, deep},
        {96, kShift, nullptr},
        {97, 0, nullptr},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(MivShortcutRecorder::conflictingMenuItem(main.menuBar(), {test.keyCode, test.modifiers}), test.item)
            << test.keyCode << " " << test.modifiers;
    }
    // Without a menu bar there is nothing to conflict with, even for the combination that New
    // holds.
    EXPECT_EQ(MivShortcutRecorder::conflictingMenuItem(nullptr, {45, kCommand | kShift}), nullptr);
}

TEST_F(RecorderTest, TextsAreTheMenusOwn)
{
    EXPECT_EQ(MivShortcutRecorder::displayText({45, kCommand | kShift}), QStringLiteral("Ctrl+Shift+N"));
    EXPECT_EQ(MivShortcutRecorder::displayText({96, kControl}), QStringLiteral("Meta+F5"));
    // A key code that stands for no key gives no text at all, rather than "Ctrl+" with nothing
    // after it.
    EXPECT_EQ(MivShortcutRecorder::displayText({9999, kCommand}), QString());
    // The text has a fixed order, Ctrl, Alt, Shift, Meta, and ends in a plus sign so that a key's
    // name can follow.
    EXPECT_EQ(MivShortcutRecorder::modifiersText(kControl | kShift | kOption | kCommand),
              QStringLiteral("Ctrl+Alt+Shift+Meta+"));

    // Modifiers alone are shown while they are held. A modifier key's event
    // carries the state before it, as the window system gives it.
    const auto send = [this](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers before) {
        QKeyEvent event(type, key, before);
        QApplication::sendEvent(field, &event);
    };
    row->startRecording();
    // The recorder must work out the state after the event from the key itself: pressing Control
    // with no modifier set gives "Ctrl+", and releasing Alt while the event still carries Ctrl and
    // Alt goes back from "Ctrl+Alt+" to "Ctrl+".
    send(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(row->shownText(), QStringLiteral("Ctrl+"));
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
    EXPECT_EQ(row->shownText(), QStringLiteral("Ctrl+Alt+"));
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(row->shownText(), QStringLiteral("Ctrl+"));
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    // Letting go of the last modifier without pressing another key records nothing and leaves the
    // recording on.
    EXPECT_TRUE(row->isRecording());
    EXPECT_EQ(row->shownText(), QString());
    EXPECT_EQ(field->text(), QString()) << "the field saw none of it";

    // Modifier bits beyond the four masks are not kept.
    standard->setShortcutValue(MivToolShortcut{0, kCommand | 0x800000 | 0x1});
    EXPECT_EQ(standard->shortcutValue(), (MivToolShortcut{0, kCommand}));
    // A key code of -1 means no shortcut, so the modifier given with it is dropped too.
    standard->setShortcutValue(MivToolShortcut{-1, kCommand});
    EXPECT_FALSE(standard->shortcutValue());
}

// One recorder records at a time, and none keeps the keyboard once its
// window is inactive, hidden or gone: keys reach the focused field again.
TEST_F(RecorderTest, RecordingEndsWithItsWindow)
{
    ASSERT_TRUE(standard->startRecording());
    // Started without stopping the standard recorder first: the new recording has to end the old
    // one.
    ASSERT_TRUE(row->startRecording());
    EXPECT_FALSE(standard->isRecording());
    EXPECT_EQ(MivShortcutRecorder::recordingRecorder(), row);

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(row->isRecording()) << "the window stopped being active";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    row->startRecording();
    window.hide();
    // Checked straight after hide(), without waiting for the window system to report a change of
    // activation.
    EXPECT_FALSE(row->isRecording());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Disabling works both ways: it keeps a recording from starting, and it ends one that is under
    // way.
    standard->setEnabled(false);
    EXPECT_FALSE(standard->startRecording()) << "a disabled recorder does not start";
    standard->setEnabled(true);
    standard->startRecording();
    standard->setEnabled(false);
    EXPECT_FALSE(standard->isRecording());
    standard->setEnabled(true);

    auto* doomed = new MivShortcutView(&window);
    doomed->startRecording();
    // Deleted in the middle of a recording: recordingRecorder() must not go on returning the
    // destroyed object, and the typing below shows that the keys are free again.
    delete doomed;
    EXPECT_EQ(MivShortcutRecorder::recordingRecorder(), nullptr);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
}

// Clicks: a row's recorder that is not editable passes the click on and
// records nothing; an editable one starts on its field and clears on its
// control, and the control cancels while recording.
TEST_F(RecorderTest, ClicksFollowTheEditableState)
{
    // Placed by hand, outside the layout, so its control sits where clicked.
    auto* view = new MivShortcutView(&window);
    // At 200 wide and 24 high, a click at x = 195 lands on the control at the right end and one at
    // x = 20 on the field.
    view->setGeometry(0, 200, 200, 24);
    view->show();
    view->setEditable(false);
    view->setShortcutKeyEquivalent(QStringLiteral("Ctrl+N"));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_FALSE(view->isRecording());
    EXPECT_EQ(view->shownText(), QStringLiteral("Ctrl+N"));

    // The outer optional tells whether the handler ran, the inner one is the value it was given. A
    // cleared key is therefore a set outer value holding an empty inner one.
    std::optional<std::optional<MivToolShortcut>> changed;
    view->setChangeHandler([&](const std::optional<MivToolShortcut>& value) { changed = value; });
    view->setEditable(true);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_TRUE(view->isRecording());
    // The same spot is clicked twice with different results. While recording, the click cancels
    // and the handler is not called; with the recording over, the next click clears the key and
    // calls the handler with an empty value.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(195, 12));
    EXPECT_FALSE(view->isRecording()) << "the control cancels";
    EXPECT_FALSE(changed);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(195, 12));
    ASSERT_TRUE(changed) << "the control clears the key";
    EXPECT_FALSE(*changed);
    EXPECT_EQ(view->shownText(), QStringLiteral("Ctrl+N")) << "the pane clears the menu key's text itself";

    view->startRecording();
    view->setEditable(false);
    EXPECT_FALSE(view->isRecording());
}

// The control at the right says which key cancels a recording (the word,
// not another system's key sign) and clears a key with the theme's clear
// icon; each is drawn.
TEST_F(RecorderTest, TheControlShowsEscAndTheThemesClearIcon)
{
    // The desktop's theme, as the program installs it from the system's
    // icon folders.
    const QString theme = QIcon::themeName();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(QStringList{QStringLiteral("/usr/share/icons")} + searchPaths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The theme's name and search paths are shared by the whole process, so they are put back on
    // every way out, including an early return from an ASSERT.
    const auto restoreTheme = qScopeGuard([&] {
        QIcon::setThemeName(theme);
        QIcon::setThemeSearchPaths(searchPaths);
    });
    auto* view = new MivShortcutRecorder(&window);
    view->setGeometry(0, 200, 200, 26);
    view->show();
    // Counts the pixels in the control's square that differ from its top-left one, which is taken
    // as the background. For a view of 200 by 26 the square starts at x = 200 - 26 + 4 = 178 and y
    // = 4 and is 18 by 18, so the 4 pixels of margin keep the widget's edge out of the count.
    const auto controlPixels = [&] {
        const QImage shot = view->grab().toImage();
        const QRect area(view->width() - view->height() + 4, 4, view->height() - 8, view->height() - 8);
        const QRgb background = shot.pixel(area.topLeft());
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                differing += shot.pixel(x, y) != background ? 1 : 0;
        }
        return differing;
    };
    EXPECT_EQ(controlPixels(), 0) << "no key: no control";

    view->setShortcutValue(MivToolShortcut{45, kCommand});
    const QIcon clear = MivShortcutRecorder::clearIcon();
    ASSERT_FALSE(clear.isNull()) << "the theme has a clear icon";
    // Only the start of the name is compared, so a variant of the icon with a longer name passes
    // as well.
    EXPECT_TRUE(clear.name().startsWith(QStringLiteral("edit-clear"))) << clear.name().toStdString();
    EXPECT_GT(controlPixels(), 0) << "the clear icon is drawn";

    ASSERT_TRUE(view->startRecording());
    // The pixel count cannot tell the word from the icon, so the caption is compared as text too.
    EXPECT_EQ(view->cancelCaption(), QStringLiteral("Esc"));
    EXPECT_GT(controlPixels(), 0) << "the cancel word is drawn";
    view->stopRecording();
}

// The text cell's editor records at once; the combination becomes the
// cell's text and ends editing, Escape ends it with the text kept.
TEST_F(RecorderTest, TheTextCellIsTypedByRecording)
{
    QTableWidget table(1, 1);
    table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("old")));
    // A view does not take ownership of its delegate, so the table is passed as the parent, which
    // deletes it.
    table.setItemDelegate(new MivShortcutTextFieldCell(&table));
    table.show();
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    // The editor of the edit under way (a closed one waits for deletion).
    const auto openEditor = [&table]() -> MivShortcutEditor* {
        for (MivShortcutEditor* editor : table.findChildren<MivShortcutEditor*>()) {
            if (!editor->isHidden())
                return editor;
        }
        return nullptr;
    };
    table.edit(table.model()->index(0, 0));
    auto* editor = openEditor();
    ASSERT_TRUE(editor);
    // The recording need not have begun when edit() returns, and a stroke sent before it would not
    // be recorded.
    ASSERT_TRUE(mivtest::waitUntil([&] { return editor->recorder()->isRecording(); }));
    // The editor may be deleted while the wait below runs the event loop. The guarded pointer
    // turns null then, so the condition does not touch a destroyed object.
    QPointer<MivShortcutEditor> guarded(editor);
    QTest::keyClick(table.viewport(), Qt::Key_Escape);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !guarded || guarded->isHidden(); }));
    EXPECT_EQ(table.item(0, 0)->text(), QStringLiteral("old"));

    table.edit(table.model()->index(0, 0));
    editor = openEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(mivtest::waitUntil([&] { return editor->recorder()->isRecording(); }));
    // The cell's recorder refuses a plain letter as the standard recorder does, where a pane row's
    // recorder would take it. The same recording then takes the valid stroke below.
    QTest::keyClick(table.viewport(), Qt::Key_A);
    EXPECT_TRUE(editor->recorder()->isRecording()) << "a plain letter is refused";
    guarded = editor;
    QTest::keyClick(table.viewport(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !guarded || guarded->isHidden(); }));
    EXPECT_EQ(table.item(0, 0)->text(), QStringLiteral("Ctrl+Shift+K"));
}

} // namespace
