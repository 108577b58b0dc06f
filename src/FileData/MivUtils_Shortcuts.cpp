/*
 * Turns a key equivalent, given as characters with a modifier mask or as a QKeySequence, into text
 * in the platform's native notation. Characters go through qtKey one by one, are combined with the
 * shared modifiers into strokes, and QKeySequence writes the result. An empty input, or a
 * character without a Qt key, gives an empty string for the whole equivalent.
 */
#include "FileData/MivUtils.h"

#include <QKeyCombination>

namespace {

// Function-key characters of key equivalents.
constexpr char16_t kUpArrow = 0xF700;
constexpr char16_t kDownArrow = 0xF701;
constexpr char16_t kLeftArrow = 0xF702;
constexpr char16_t kRightArrow = 0xF703;
constexpr char16_t kF1 = 0xF704;
constexpr char16_t kF15 = 0xF712;
constexpr char16_t kForwardDelete = 0xF728;
constexpr char16_t kHome = 0xF729;
constexpr char16_t kEnd = 0xF72B;
constexpr char16_t kPageUp = 0xF72C;
constexpr char16_t kPageDown = 0xF72D;

// The Qt key of a key-equivalent character; Qt::Key_unknown for none.
Qt::Key qtKey(char16_t key)
{
    switch (key) {
    case 3:
        return Qt::Key_Enter;
    case 8:
    case 127: // the platform's "delete" is the backspace key
        return Qt::Key_Backspace;
    case 9:
        return Qt::Key_Tab;
    case 13:
        return Qt::Key_Return;
    case 27:
        return Qt::Key_Escape;
    case 32:
        return Qt::Key_Space;
    case kUpArrow:
        return Qt::Key_Up;
    case kDownArrow:
        return Qt::Key_Down;
    case kLeftArrow:
        return Qt::Key_Left;
    case kRightArrow:
        return Qt::Key_Right;
    case kForwardDelete:
        return Qt::Key_Delete;
    case kHome:
        return Qt::Key_Home;
    case kEnd:
        return Qt::Key_End;
    case kPageUp:
        return Qt::Key_PageUp;
    case kPageDown:
        return Qt::Key_PageDown;
    default:
        break;
    }
    // The characters from kF1 to kF15 are consecutive, as are Qt's function keys: 0xF706 is 2 past
    // kF1 and gives Qt::Key_F3.
    if (key >= kF1 && key <= kF15)
        return Qt::Key(Qt::Key_F1 + (key - kF1));
    // Function-key characters without a Qt key name nothing.
    if (key >= 0xF700 && key <= 0xF8FF)
        return Qt::Key_unknown;
    // Qt's letter keys have the codes of the capitals, so "k" (0x6B) becomes Qt::Key_K (0x4B). The
    // case is lost here, which is why userString looks for capitals in the text itself.
    return Qt::Key(QChar(key).toUpper().unicode());
}

bool hasUpperCaseLetter(const QString& text)
{
    for (const QChar c : text) {
        if (c.isUpper())
            return true;
    }
    return false;
}

} // namespace

QString MivUtils::userString(const QString& keys, quint64 modifiers)
{
    if (keys.isEmpty())
        return QString(QLatin1String(""));
    Qt::KeyboardModifiers qtModifiers;
    // A capital implies Shift: "A" without ShiftKeyMask reads the same as "a" with it. The
    // modifiers are worked out once and apply to each stroke.
    if ((modifiers & ShiftKeyMask) || hasUpperCaseLetter(keys))
        qtModifiers |= Qt::ShiftModifier;
    // Qt on macOS names the Control key Meta and the Command key Control, so these two masks cross
    // over.
    if (modifiers & ControlKeyMask)
        qtModifiers |= Qt::MetaModifier;
    if (modifiers & AlternateKeyMask)
        qtModifiers |= Qt::AltModifier;
    if (modifiers & CommandKeyMask)
        qtModifiers |= Qt::ControlModifier;
    // A sequence holds at most four strokes; key equivalents are one key.
    int strokes[4] = {0, 0, 0, 0};
    int count = 0;
    for (const QChar c : keys) {
        const Qt::Key key = qtKey(c.unicode());
        if (key == Qt::Key_unknown)
            return QString(QLatin1String(""));
        // Characters past the fourth are still checked by qtKey but add no stroke.
        if (count < 4)
            strokes[count++] = QKeyCombination(qtModifiers, key).toCombined();
    }
    return QKeySequence(strokes[0], strokes[1], strokes[2], strokes[3]).toString(QKeySequence::NativeText);
}

QString MivUtils::userString(const QKeySequence& key)
{
    if (key.isEmpty())
        return QString(QLatin1String(""));
    // Just the first stroke is shown; further strokes of the sequence are dropped.
    return QKeySequence(key[0]).toString(QKeySequence::NativeText);
}
