/*
 * Tests a field that accepts only digits and two fields that show links. Typed text is sent as key
 * events, so each character passes through the field's own handling, and a spy counts the
 * keystrokes it refuses. Ending an edit is tested separately, because bounds and the default apply
 * only then. Link clicks go to a recorder in place of the real opener, so that a test can read
 * which addresses were opened and in what order.
 */
#include "app/controls/HyperlinkTextField.h"
#include "app/controls/MivHyperlinkTextField.h"
#include "app/controls/MivNumericTextField.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Typing goes through the field's keys, so the field's own refusal is what is tested.
struct Typing
{
    const char* what;
    QString start;
    int cursor; // insertion point before the keys; -1: the end
    QString keys;
    QString shown;
    // Expected number of keystrokeRefused signals. A digit dropped because the field is full does
    // not count as refused.
    int refusals;
};

// The text is set before the cursor, because setText moves the cursor to the end and would undo
// the position.
void typeInto(MivNumericTextField& field, const Typing& c)
{
    field.setText(c.start);
    field.setCursorPosition(c.cursor < 0 ? int(c.start.size()) : c.cursor);
    QTest::keyClicks(&field, c.keys);
}

TEST(MivNumericTextField, TypingKeepsDigitsOnlyWithinTheDigitCount)
{
    // With three digits allowed, a digit typed inside a full field overwrites the one after the
    // cursor: "123" with the cursor at 1 and the key 9 gives "193". At the end there is nothing to
    // overwrite, so the digit is dropped without a refusal.
    const Typing cases[] = {
        {"digits go in", "", -1, "123", "123", 0},
        {"a letter at the end is refused", "12", -1, "a", "12", 1},
        // The mend: only the last character used to be checked, so a letter
        // typed between digits stayed and was read as part of the number.
        {"a letter between digits is refused", "12", 1, "x", "12", 1},
        {"a letter at the start is refused", "12", 0, "-", "12", 1},
        {"a space is refused", "1", -1, " ", "1", 1},
        {"a digit at the end of a full field is dropped", "123", -1, "4", "123", 0},
        {"a digit inside a full field replaces the next one", "123", 1, "9", "193", 0},
        {"a digit at the start of a full field replaces the first", "123", 0, "9", "923", 0},
        {"zero alone is a number", "", -1, "0", "0", 0},
        {"more zeros without another digit are not", "0", -1, "0", "0", 1},
    };
    for (const Typing& c : cases) {
        SCOPED_TRACE(c.what);
        MivNumericTextField field;
        field.setMaxDigits(3);
        QSignalSpy refused(&field, &MivNumericTextField::keystrokeRefused);
        typeInto(field, c);
        EXPECT_EQ(field.text(), c.shown);
        EXPECT_EQ(refused.size(), c.refusals);
    }
}

TEST(MivNumericTextField, PaddingWithZeros)
{
    // Padding fills the field at once: 7 becomes "007". The field then counts as full, so a 1
    // typed at its end is dropped and does not give "071".
    const Typing cases[] = {
        {"a digit in an empty field is padded", "", -1, "7", "007", 0},
        {"a letter is refused and the text stays", "007", -1, "a", "007", 1},
        {"the full field drops a digit at its end", "007", -1, "1", "007", 0},
        {"a digit typed inside replaces the next one", "123", 1, "9", "193", 0},
    };
    for (const Typing& c : cases) {
        SCOPED_TRACE(c.what);
        MivNumericTextField field;
        field.setMaxDigits(3);
        field.setPadZeros(true);
        QSignalSpy refused(&field, &MivNumericTextField::keystrokeRefused);
        typeInto(field, c);
        EXPECT_EQ(field.text(), c.shown);
        EXPECT_EQ(refused.size(), c.refusals);
    }
}

TEST(MivNumericTextField, EndingTheEditAppliesTheBoundsAndTheDefault)
{
    struct Case
    {
        QString typed;
        QString ended;
    };
    // The bounds are 1 and 65535, so 0 rises to 1 and 70000 falls to 65535. An empty field ends as
    // "0", although that is below the minimum: the default is not held to the bounds.
    const Case cases[] = {{"0", "1"}, {"70000", "65535"}, {"1", "1"}, {"65535", "65535"}, {"", "0"}, {"8080", "8080"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        MivNumericTextField field;
        field.setMinValue(1);
        field.setMaxValue(65535);
        QStringList seen;
        // The field's action sees the final text.
        QObject::connect(&field, &QLineEdit::editingFinished, [&] { seen << field.text(); });
        field.setText(QString());
        QTest::keyClicks(&field, c.typed);
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(field.text(), c.ended);
        // The list must hold exactly one entry, so Return reports the end once and with the text
        // already corrected.
        EXPECT_EQ(seen, QStringList{c.ended});
    }
    MivNumericTextField field;
    field.setDefaultString(QStringLiteral("42"));
    // Asks for the ended text directly, without an edit; an empty text gives the default string.
    EXPECT_EQ(field.endedText(QString()), QStringLiteral("42"));
    // A padded field's zeros end as they are.
    field.setMaxDigits(3);
    field.setPadZeros(true);
    field.setText(QString());
    QTest::keyClicks(&field, QStringLiteral("0"));
    EXPECT_EQ(field.text(), QStringLiteral("000"));
    // QLineEdit emits editingFinished on Return only when the text is acceptable to its validator
    // and input mask, so the signal shows that "000" is accepted.
    QSignalSpy ended(&field, &QLineEdit::editingFinished);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(ended.size(), 1) << "Return ends the edit of a padded zero";
}

// Replaces the process-wide link opener for its lifetime and lists the addresses in click order.
// The opener captures this object, so the destructor has to take it out again.
class LinkRecorder
{
public:
    LinkRecorder()
    {
        HyperlinkTextField::setLinkOpener([this](const QUrl& url) { opened << url.toString(); });
    }
    ~LinkRecorder() { HyperlinkTextField::setLinkOpener({}); }
    QStringList opened;
};

TEST(HyperlinkTextField, OnlyTheLinkUnderTheClickOpens)
{
    LinkRecorder links;
    HyperlinkTextField field;
    field.setHtml(QStringLiteral("see <a href=\"https://a.example/\">first</a> and then "
                                 "<a href=\"https://b.example/\">second</a> here"));
    // The link rectangles come from the text's layout. The width keeps both links on one line,
    // which the comparison of their left and right edges relies on.
    field.resize(600, 40);
    field.show();
    const QList<HyperlinkTextField::LinkInfo> infos = field.hyperlinkInfos();
    // Stops the test here if a link is missing, since the lines below index both entries.
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0].url, QUrl(QStringLiteral("https://a.example/")));
    // Start and length count characters of the plain text, not of the HTML.
    EXPECT_EQ(field.toPlainText().mid(infos[0].start, infos[0].length), QStringLiteral("first"));
    EXPECT_EQ(field.toPlainText().mid(infos[1].start, infos[1].length), QStringLiteral("second"));
    EXPECT_LT(infos[0].rect.right(), infos[1].rect.left());

    QTest::mouseClick(&field, Qt::LeftButton, {}, infos[1].rect.center().toPoint());
    EXPECT_EQ(links.opened, QStringList{"https://b.example/"});
    // Between the links ("and then"): nothing.
    const QPoint between((int(infos[0].rect.right()) + int(infos[1].rect.left())) / 2, int(infos[0].rect.center().y()));
    QTest::mouseClick(&field, Qt::LeftButton, {}, between);
    // The list is unchanged, so the click in the gap opened neither neighbour.
    EXPECT_EQ(links.opened, QStringList{"https://b.example/"});
    QTest::mouseClick(&field, Qt::LeftButton, {}, infos[0].rect.center().toPoint());
    EXPECT_EQ(links.opened, (QStringList{"https://b.example/", "https://a.example/"}));

    HyperlinkTextField plain;
    plain.setPlainText(QStringLiteral("no links"));
    EXPECT_TRUE(plain.hyperlinkInfos().isEmpty());
}

TEST(MivHyperlinkTextField, ShowsTheTextAsALinkAndTracksThePointer)
{
    MivHyperlinkTextField field;
    field.setupHyperlinkWithUrl(QUrl(QStringLiteral("https://example.org/x?a=1&b=2")), QStringLiteral("a <b> & c"));
    // Inside the attribute the ampersand has to be written as an entity.
    EXPECT_TRUE(field.text().contains(QStringLiteral("href=\"https://example.org/x?a=1&amp;b=2\"")));
    EXPECT_TRUE(field.text().contains(QStringLiteral("a &lt;b&gt; &amp; c"))) << "the text is not markup";
    EXPECT_FALSE(field.isTextIn());
    // The enter and leave events are made by hand and delivered at once by sendEvent, so the
    // result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&field, &enter);
    EXPECT_TRUE(field.isTextIn());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&field, &leave);
    EXPECT_FALSE(field.isTextIn());
}

} // namespace
