/*
 * Checks the text shown for a keyboard shortcut, given either as characters with a modifier mask
 * or as a QKeySequence. The table drives the first form, where several characters become several
 * key strokes; the last lines cover the second.
 */
#include "FileData/MivUtils.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Shortcuts read as this desktop writes them (QKeySequence::NativeText),
// never in another platform's glyphs.
TEST(MivUtilsShortcutsTest, DisplayTexts)
{
    struct Case
    {
        QString keys;
        quint64 modifiers;
        const char* text;
    };
    // The masks do not map by name: the command mask shows as Ctrl, while the control mask shows
    // as Meta and the alternate mask as Alt.
    const quint64 shift = MivUtils::ShiftKeyMask;
    const quint64 control = MivUtils::ControlKeyMask;
    const quint64 option = MivUtils::AlternateKeyMask;
    const quint64 command = MivUtils::CommandKeyMask;
    // An upper-case letter brings its own Shift, so "A" without modifiers reads "Shift+A".
    // Function keys count up from 0xF704 for F1, so 0xF712, 14 further on, is F15. With two
    // characters the modifiers apply to both strokes.
    const Case cases[] = {
        {QStringLiteral("a"), command, "Ctrl+A"},
        {QStringLiteral("A"), 0, "Shift+A"},
        {QStringLiteral("a"), shift | control | option | command, "Meta+Ctrl+Alt+Shift+A"},
        {QStringLiteral("a"), 0, "A"},
        {QString(QChar(0xF708)), 0, "F5"},
        {QString(QChar(0xF704)), option, "Alt+F1"},
        {QString(QChar(0xF712)), 0, "F15"},
        {QString(QChar(0xF728)), command | shift, "Ctrl+Shift+Del"},
        {QStringLiteral("x") + QChar(0xF728), command, "Ctrl+X, Ctrl+Del"},
        {QString(QChar(3)), 0, "Enter"},
        {QString(QChar(8)), 0, "Backspace"},
        {QString(QChar(9)), control, "Meta+Tab"},
        {QString(QChar(13)), command, "Ctrl+Return"},
        {QString(QChar(27)), 0, "Esc"},
        {QStringLiteral(" "), control, "Meta+Space"},
        {QString(QChar(127)), 0, "Backspace"},
        {QString(QChar(0xF700)), 0, "Up"},
        {QString(QChar(0xF701)), 0, "Down"},
        {QString(QChar(0xF702)), 0, "Left"},
        {QString(QChar(0xF703)), 0, "Right"},
        {QString(QChar(0xF729)), 0, "Home"},
        {QString(QChar(0xF72B)), 0, "End"},
        {QString(QChar(0xF72C)), 0, "PgUp"},
        {QString(QChar(0xF72D)), 0, "PgDown"},
        {QStringLiteral("1"), command, "Ctrl+1"},
        {QStringLiteral("["), command, "Ctrl+["},
        {QString(), command, ""},
        // A function-key character with no key of its own names nothing.
        {QString(QChar(0xF7FF)), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.toStdString() << " " << c.modifiers);
        const QString text = MivUtils::userString(c.keys, c.modifiers);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // QString compares null and empty as equal, so the check above would not notice a null
        // result for the cases that expect no text.
        EXPECT_FALSE(text.isNull());
    }
    EXPECT_EQ(MivUtils::userString(QKeySequence(Qt::SHIFT | Qt::Key_F4)), QStringLiteral("Shift+F4"));
    EXPECT_EQ(MivUtils::userString(QKeySequence(Qt::ALT | Qt::Key_F6)), QStringLiteral("Alt+F6"));
    EXPECT_EQ(MivUtils::userString(QKeySequence()), QStringLiteral(""));
}
