// Texts the program does not choose (a server's reply, an error's words)
// wrap between words, and inside a run of characters only when that run
// alone is wider than a line.
#include "app/controls/MivWrappedLabel.h"

#include "support/QtPrinters.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

bool isBlank(QChar c) { return c.isSpace() && c != QChar(0x00A0); }

std::string shown(const QStringList& lines)
{
    return (QLatin1Char('[') + lines.join(QStringLiteral("] [")) + QLatin1Char(']')).toStdString();
}

// The run of characters without blanks around the text's position.
QString runAround(const QString& text, qsizetype at)
{
    qsizetype start = at;
    while (start > 0 && !isBlank(text.at(start - 1)))
        --start;
    qsizetype end = at;
    while (end < text.size() && !isBlank(text.at(end)))
        ++end;
    return text.mid(start, end - start);
}

// One grapheme: the narrowest a cut can make a line.
bool oneCharacter(const QString& line)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    return finder.toNextBoundary() == line.size();
}

// What every wrapping must hold, whatever the text: the lines give the
// text back in order; none is wider than the line; a line ends at a blank
// or at the text's own line break, and inside a run only when the run does
// not fit a line by itself; and a line that ends at a blank could not have
// taken the next run.
void expectWrappedBetweenWords(const QString& text, const QStringList& lines, const QFontMetrics& metrics, int width)
{
    qsizetype at = 0;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines.at(n);
        SCOPED_TRACE("line " + std::to_string(n) + " [" + line.toStdString() + "]");
        EXPECT_TRUE(metrics.horizontalAdvance(line) <= width || oneCharacter(line))
            << metrics.horizontalAdvance(line) << " > " << width;
        if (n > 0) {
            bool blank = false;
            bool paragraph = false;
            while (at < text.size() && isBlank(text.at(at)) && !line.startsWith(text.at(at))) {
                paragraph = paragraph || text.at(at) == QLatin1Char('\n');
                blank = true;
                ++at;
            }
            if (!paragraph && at < text.size()) {
                const QString run = runAround(text, at);
                if (!blank) {
                    EXPECT_GT(metrics.horizontalAdvance(run), width)
                        << "cut inside [" << run.toStdString() << "], which fits a line";
                } else if (metrics.horizontalAdvance(run) <= width) {
                    EXPECT_GT(metrics.horizontalAdvance(lines.at(n - 1) + QLatin1Char(' ') + run), width)
                        << "[" << run.toStdString() << "] would have fitted the line before";
                }
            }
        }
        EXPECT_EQ(text.mid(at, line.size()), line);
        at += line.size();
    }
    while (at < text.size() && isBlank(text.at(at)))
        ++at;
    EXPECT_EQ(at, text.size()) << "left out: " << text.mid(at).toStdString();
}

TEST(MivWrappedLabel, TextsWrapBetweenWordsAndInsideARunOnlyWhenItIsWiderThanALine)
{
    MivWrappedLabel label;
    label.setMargin(0);
    label.setContentsMargins(0, 0, 0, 0);
    const QFontMetrics metrics = label.fontMetrics();
    const QString path = QStringLiteral("/srv/") + QStringLiteral("projects/archive-2024/old_reports/").repeated(12);
    QStringList words;
    for (int n = 1; n <= 30; ++n)
        words << QStringLiteral("word%1").arg(n, 4, 10, QLatin1Char('0'));
    struct Case
    {
        const char* name;
        QString text;
        // The line is as wide as this text.
        QString lineOf;
        // The first lines expected; the rest are held by the rules alone.
        QStringList starts;
    };
    const Case cases[] = {
        {"a word that does not fit goes whole to the next line",
         QStringLiteral("The copy would fail as well."),
         QStringLiteral("The copy would fail as we"),
         {QStringLiteral("The copy would fail as"), QStringLiteral("well.")}},
        {"",
         QStringLiteral("The file is locked: permission denied."),
         QStringLiteral("The file is locked: permi"),
         {QStringLiteral("The file is locked:"), QStringLiteral("permission denied.")}},
        {"a number is a word",
         QStringLiteral("Cannot connect to 127.0.0.1 port 49126."),
         QStringLiteral("Cannot connect to 127.0.0.1 port 4"),
         {QStringLiteral("Cannot connect to 127.0.0.1 port"), QStringLiteral("49126.")}},
        {"a reply full of blanks",
         words.join(QLatin1Char(' ')),
         QStringLiteral("word0001 word0002 word00"),
         {QStringLiteral("word0001 word0002"), QStringLiteral("word0003 word0004"),
          QStringLiteral("word0005 word0006")}},
        {"a long word is cut where the line ends",
         QStringLiteral("x").repeated(200),
         QStringLiteral("x").repeated(30),
         {QStringLiteral("x").repeated(30), QStringLiteral("x").repeated(30)}},
        {"a long path starts a line and is cut after its separators",
         QStringLiteral("550 Cannot enter ") + path + QStringLiteral(": permission denied."),
         QStringLiteral("550 Cannot enter /srv/projects/arch"),
         {QStringLiteral("550 Cannot enter")}},
        {"a short path at a line's end is not cut",
         QStringLiteral("Moved to /home/user/notes_2024-01.txt today."),
         QStringLiteral("Moved to /home/user/notes_2024-0"),
         {QStringLiteral("Moved to"), QStringLiteral("/home/user/notes_2024-01.txt")}},
        {"a reply of many lines keeps its lines and their indent",
         QStringLiteral("550-The folder is private.\r\n Ask the administrator for access.\r\n550 End."),
         QStringLiteral("550-The folder is private. Ask"),
         {QStringLiteral("550-The folder is private."), QStringLiteral(" Ask the administrator for"),
          QStringLiteral("access."), QStringLiteral("550 End.")}},
        {"blanks at a wrap are not shown, a no-break space holds",
         QStringLiteral("Free:   12\u00A0GB    of    500\u00A0GB"),
         QStringLiteral("Free:   12 GB    of"),
         {QStringLiteral("Free:   12\u00A0GB    of"), QStringLiteral("500\u00A0GB")}},
        {"a line narrower than a character holds one",
         QStringLiteral("ab c"),
         QString(),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.lineOf.isEmpty() ? 1 : metrics.horizontalAdvance(c.lineOf);
        // "\r\n" ends a line as "\n" does.
        QString text = c.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList lines = MivWrappedLabel::wrappedLines(c.text, metrics, width);
        ASSERT_GE(lines.size(), c.starts.size()) << shown(lines);
        EXPECT_EQ(lines.mid(0, c.starts.size()), c.starts) << shown(lines);
        expectWrappedBetweenWords(text, lines, metrics, width);

        // The label is as tall as its lines.
        label.setText(c.text);
        EXPECT_EQ(label.heightForWidth(width), int(lines.size()) * metrics.lineSpacing()) << shown(lines);
    }
    // A path's pieces end at its separators.
    const QStringList pathLines =
        MivWrappedLabel::wrappedLines(path, metrics, metrics.horizontalAdvance(QStringLiteral("/srv/projects/arch")));
    for (qsizetype n = 0; n + 1 < pathLines.size(); ++n)
        EXPECT_TRUE(pathLines.at(n).endsWith(QLatin1Char('/')) || pathLines.at(n).endsWith(QLatin1Char('-'))
                    || pathLines.at(n).endsWith(QLatin1Char('_')))
            << shown(pathLines);
}

// An empty text takes no room; a short one is one line as wide as itself,
// a long one a paragraph's width at most.
TEST(MivWrappedLabel, ItGrowsByItselfToAParagraphsWidthAtMost)
{
    MivWrappedLabel label;
    label.setMargin(0);
    label.setContentsMargins(0, 0, 0, 0);
    const QFontMetrics metrics = label.fontMetrics();
    EXPECT_EQ(label.heightForWidth(300), 0);
    label.setText(QStringLiteral("Short."));
    EXPECT_EQ(label.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Short.")), metrics.lineSpacing()));
    label.setText(QStringLiteral("words and more words ").repeated(40));
    EXPECT_LE(label.sizeHint().width(), metrics.averageCharWidth() * MivWrappedLabel::kParagraphCharacters);
    EXPECT_GT(label.sizeHint().height(), 5 * metrics.lineSpacing());
}

} // namespace
