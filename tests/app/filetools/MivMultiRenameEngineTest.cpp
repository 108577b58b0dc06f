/*
 * Checks the new names and refusals that the rename engine works out for rows built from real
 * entries, without renaming anything. Tests go through preview, which creates the entries, loads
 * them into a new engine, applies the settings and has the names worked out, in that order; one is
 * the short form for a single entry. The engine stays in the fixture afterwards, so a test can go
 * on to its records and its pattern error. The number reading at the end needs no entries and
 * calls the engine directly.
 */
#include "app/filetools/MivMultiRenameEngine.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "platform/Path.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

using Refusal = MivMultiRenameData::Refusal;
using Settings = std::function<void(MivMultiRenameEngine&)>;

// 7 March 2024, 09:05:03 UTC (the tests run in UTC).
constexpr qint64 kModified = 1709802303;

// Real entries in a temporary folder, base/x/Docs/NAME.
class RenameEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The two fixed folder names are what the tokens for the parent and the folder above it
        // are expected to yield, Docs and x.
        m_folder = QDir(m_dir.path()).filePath(QStringLiteral("x/Docs"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    // A file of that size (or, for a name ending in "/", a folder), modified
    // at kModified; an entry that exists is reused.
    MivFileDataPtr make(const QString& name, qint64 size = 0)
    {
        const bool folder = name.endsWith(QLatin1Char('/'));
        const QString path = m_folder + QLatin1Char('/') + (folder ? name.chopped(1) : name);
        const QByteArray native = plat::Path::toNative(path);
        if (folder) {
            ::mkdir(native.constData(), 0755);
        } else {
            const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            EXPECT_GE(fd, 0) << path.toStdString();
            EXPECT_EQ(::ftruncate(fd, size), 0);
            ::close(fd);
        }
        // The first entry is the access time, left alone, the second the modification time. It is
        // set last, since changing the size would move it.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {kModified, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        return MivFileDataManager::makeFreshInstanceForURL(plat::Path::toFileQUrl(path), true);
    }

    // The new names of fresh rows over the entries with the settings
    // ("<none>" for a row without one).
    QStringList preview(const QStringList& names, const Settings& settings = {})
    {
        QList<MivFileDataPtr> items;
        for (const QString& name : names)
            items.append(make(name, name == QLatin1String("big.bin") ? 4096 : 0));
        // A new engine per call, so no pattern or counter setting carries over from an earlier
        // table row.
        m_engine = std::make_unique<MivMultiRenameEngine>();
        m_engine->loadTableData(items);
        if (settings)
            settings(*m_engine);
        m_engine->updateNameAndExt();
        QStringList result;
        // A null new name means there is none; an empty one is a result in its own right, as with
        // a negative counter start, and stays an empty string here.
        for (const MivMultiRenameData& row : m_engine->records())
            result.append(row.nameNew().isNull() ? QStringLiteral("<none>") : row.nameNew());
        return result;
    }

    QString one(const QString& name, const QString& pattern, const Settings& more = {})
    {
        return preview({name},
                       [&](MivMultiRenameEngine& e) {
                           e.setNamePattern(pattern);
                           e.setExtPattern(QStringLiteral("[E]"));
                           // Applied last, so a test can replace the extension pattern set above.
                           if (more)
                               more(e);
                       })
            .value(0);
    }

    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<MivMultiRenameEngine> m_engine;
};

Settings defaults()
{
    return [](MivMultiRenameEngine& e) {
        e.setNamePattern(QStringLiteral("[N]"));
        e.setExtPattern(QStringLiteral("[E]"));
    };
}

TEST_F(RenameEngine, DefaultPatternsGiveEveryNameBack)
{
    // Names that hold tokens themselves, a dot at the end or the start, a
    // folder with a dot and a byte that is no UTF-8 keep their names.
    const QStringList names = {QStringLiteral("report.txt"),
                               QStringLiteral("Makefile"),
                               QStringLiteral("Photos.2020/"),
                               QStringLiteral("a[C]b[d].txt"),
                               QStringLiteral("[N].[E]"),
                               QStringLiteral("trailing."),
                               QStringLiteral(".profile"),
                               QString::fromUtf8("caf\xC3\xA9.tar.gz"),
                               plat::Path::fromNative("by\xE9te.txt")};
    QStringList kept = names;
    kept.replaceInStrings(QStringLiteral("/"), QString());
    // Text put in for a token is not read for tokens again: a[C]b[d].txt comes back as it is, not
    // with a counter and a date.
    EXPECT_EQ(preview(names, defaults()), kept);
    for (const MivMultiRenameData& row : m_engine->records())
        EXPECT_FALSE(row.changed()) << row.oldName().toStdString();
    // With no extension, [E] is empty and no dot is added after the name.
    EXPECT_EQ(one(QStringLiteral("Makefile"), QStringLiteral("[A]")), QStringLiteral("Makefile"));
    // QTemporaryDir removes names by their text, which this one has none of.
    ::unlink(plat::Path::toNative(m_folder + QLatin1Char('/') + names.last()).constData());
    EXPECT_EQ(one(QStringLiteral("Photos.2020/"), QStringLiteral("[N]-[E]")), QStringLiteral("Photos.2020-"))
        << "a folder has no extension part";
}

TEST_F(RenameEngine, Counters)
{
    struct Case
    {
        const char* what;
        QString start;
        QString step;
        quint64 width;
        QStringList expected;
    };
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    // Start and step are read as leading integers, so "  7abc" is 7 and "+10" is 10, giving 7, 17,
    // 27. Text without a number counts as 0, whereas an absent start yields empty names. A step
    // below zero acts as zero. Near the top, the sum stops at the largest 64-bit value instead of
    // wrapping: from one below it, the second and third rows both show that value.
    const Case cases[] = {
        {"width three", QStringLiteral("1"), QStringLiteral("1"), 3, {"001", "002", "003"}},
        {"step zero stays", QStringLiteral("5"), QStringLiteral("0"), 1, {"5", "5", "5"}},
        {"negative step stays", QStringLiteral("5"), QStringLiteral("-2"), 1, {"5", "5", "5"}},
        {"negative start is empty", QStringLiteral("-1"), QStringLiteral("1"), 1, {"", "", ""}},
        {"wider than the width", QStringLiteral("123"), QStringLiteral("1"), 2, {"123", "124", "125"}},
        {"leading blanks and digits", QStringLiteral("  7abc"), QStringLiteral("+10"), 1, {"7", "17", "27"}},
        {"no number reads 0", QStringLiteral("abc"), QStringLiteral("1"), 1, {"0", "1", "2"}},
        {"absent start", QString(), QStringLiteral("1"), 1, {"", "", ""}},
        {"twenty digits saturate", QStringLiteral("99999999999999999999"), QStringLiteral("1"), 1, {max, max, max}},
        {"step saturates",
         max.chopped(1) + QLatin1Char('6'),
         QStringLiteral("99999999999999999999"),
         1,
         {max.chopped(1) + QLatin1Char('6'), max, max}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList names =
            preview({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, [&](MivMultiRenameEngine& e) {
                e.setNamePattern(QStringLiteral("[C]"));
                e.setCounterStart(c.start);
                e.setCounterInterval(c.step);
                e.setCounterWidth(c.width);
            });
        EXPECT_EQ(names, c.expected);
    }
    // A width no name can hold is bounded, not allocated.
    const QStringList wide = preview({QStringLiteral("a")}, [](MivMultiRenameEngine& e) {
        e.setNamePattern(QStringLiteral("[C]"));
        e.setCounterWidth(std::numeric_limits<quint64>::max());
    });
    // The size is exactly the cap, so the counter is cut to it and the name is still given.
    EXPECT_EQ(wide.value(0).size(), qsizetype(MivMultiRenameEngine::kMaxCounterWidth));
    // "[c]" is the number of rows; "[S]" the size, 0 for a folder.
    EXPECT_EQ(preview({QStringLiteral("a"), QStringLiteral("big.bin"), QStringLiteral("f/")},
                      [](MivMultiRenameEngine& e) { e.setNamePattern(QStringLiteral("[N]-[c]-[S]")); }),
              QStringList({"a-3-0", "big-3-4096", "f-3-0"}));
}

TEST_F(RenameEngine, RangesAndPathTokens)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        const char* expected;
    };
    // Positions start at 1 and both ends count: 2:4 of abcdef is bcd. An end before the start, or
    // one that is no number, leaves the single character at the start, so 5:2 gives e. Positions
    // past the end fall back to the last character, so 9 of abc gives c. A start of 0, a missing
    // or negative one and trailing letters give nothing, leaving just the three bars.
    const Case cases[] = {
        {"abcdef", "[N2:4]", "bcd"},
        {"abcdef", "[N5:2]", "e"},
        {"abcdef", "[N3]", "c"},
        {"abc", "[N9]", "c"},
        {"abc", "[N2:99]", "bc"},
        {"abc", "[N0]|[N:5]|[N-1]|[Name]", "|||"},
        {"abc", "[N2:x]", "b"},
        {"abc", "[N99999999999999999999:1]", "c"},
        {"file.gz", "[E1]", "g"},
        {"file.gz", "[E2:2]", "z"},
        {"Makefile", "[N]_[E1]", "Makefile_"},
        {"a.txt", "[P]", "Docs"},
        {"a.txt", "[G]", "x"},
        {"a.txt", "[P2:3]", "oc"},
        {"a.txt", "[G1]", "x"},
        {"a.txt", "[A]", "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.pattern);
        // The extension pattern is emptied, otherwise a.txt with [P] would come out as Docs.txt.
        EXPECT_EQ(one(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern),
                      [](MivMultiRenameEngine& e) { e.setExtPattern(QString()); }),
                  QString::fromUtf8(c.expected));
    }
    // The index counts upwards from the entry: 1 is the folder that holds it, here the root, and 2
    // lies above the root, where the result is null.
    EXPECT_EQ(MivMultiRenameEngine::resolvePathComponentAtIndex(1, QStringLiteral("/a.txt")), QStringLiteral("/"));
    EXPECT_TRUE(MivMultiRenameEngine::resolvePathComponentAtIndex(2, QStringLiteral("/a.txt")).isNull());
}

TEST_F(RenameEngine, DateTokensInTheLocalZone)
{
    struct Case
    {
        const char* pattern;
        const char* expected;
    };
    // Inside one bracket several date letters may stand with separators between them, which are
    // kept. A letter that is no token leaves the whole bracket as typed, as does a counter with a
    // range or an empty bracket.
    const Case cases[] = {
        {"[d]", "2024-03-07"}, {"[hms]", "090503"}, {"[YMD]", "20240307"}, {"[Y-M-D h.m.s]", "2024-03-07 09.05.03"},
        {"[YY]", "20242024"},  {"[Q]", "[Q]"},      {"[C5]", "[C5]"},      {"[]", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(one(QStringLiteral("a"), QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected));
    }
}

TEST_F(RenameEngine, StrayBracketsStayAsTyped)
{
    struct Case
    {
        const char* pattern;
        const char* expected;
    };
    // A "[" without a token of its own is plain text and the search goes on behind it, so [[N]]
    // keeps the outer pair around ab.
    const Case cases[] = {
        {"[N", "[N"}, {"N]", "N]"}, {"][N][", "]ab["}, {"[[N]]", "[ab]"}, {"[x[N]", "[xab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(one(QStringLiteral("ab"), QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected));
    }
    // Thousands of "[" end, each kept as typed.
    const QString brackets(4000, QLatin1Char('['));
    // 4002 characters still come back as a name; the 6000 from the pattern below do not.
    EXPECT_EQ(one(QStringLiteral("ab"), brackets + QStringLiteral("[N]")), brackets + QStringLiteral("ab"));
    // A pattern that grows past any name gives no name.
    QString many;
    for (int i = 0; i < 3000; ++i)
        many += QStringLiteral("[A]");
    EXPECT_EQ(one(QStringLiteral("ab"), many), QStringLiteral("<none>"));
    EXPECT_EQ(m_engine->records().value(0).refusal(), Refusal::BadName);
}

TEST_F(RenameEngine, CaseCodesTouchTheNamePartOnly)
{
    struct Case
    {
        qint64 code;
        const char* name;
        const char* expected;
    };
    // Code 1 lowers, 2 raises, 3 raises the first character and lowers the rest, 4 does so for
    // each word. Only a blank starts a word, so x-ray becomes X-ray and o'neil O'neil. With code
    // 3, .hidden begins with a dot and has no letter to raise. An unknown code such as 9 changes
    // nothing.
    const Case cases[] = {
        {0, "my FILE.txt", "my FILE.txt"},       {1, "My FILE.TXT", "my file.TXT"}, {2, "photo.jpg", "PHOTO.jpg"},
        {3, "my FILE.txt", "My file.txt"},       {4, "my FILE.txt", "My File.txt"}, {4, "x-ray o'neil", "X-ray O'neil"},
        {4, "  two  blanks ", "  Two  Blanks "}, {3, ".hidden", ".hidden"},         {9, "My File", "My File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one(QString::fromUtf8(c.name), QStringLiteral("[N]"),
                      [&](MivMultiRenameEngine& e) { e.setChangeCase(c.code); }),
                  QString::fromUtf8(c.expected));
    }
    // A byte that is no UTF-8 keeps its byte in every case.
    const QString bytes = plat::Path::fromNative("caf\xE9 b\xFF.txt");
    for (qint64 code = 1; code <= 4; ++code) {
        const QString renamed =
            one(bytes, QStringLiteral("[N]"), [&](MivMultiRenameEngine& e) { e.setChangeCase(code); });
        const QByteArray native = plat::Path::toNative(renamed);
        EXPECT_TRUE(native.contains('\xE9') && native.contains('\xFF')) << code << " " << native.toStdString();
        EXPECT_FALSE(renamed.contains(QChar(0xFFFD))) << code;
    }
    ::unlink(plat::Path::toNative(m_folder + QLatin1Char('/') + bytes).constData());
}

TEST_F(RenameEngine, SearchAndReplace)
{
    struct Case
    {
        const char* what;
        const char* name;
        QString find;
        QString replace;
        bool regex;
        const char* expected;
    };
    // In the group case $1 is 2024 and $2 is report; \w stops at the dot, so .txt stays behind the
    // swapped parts. The long run of a followed by ! makes the last expression backtrack without a
    // match, and it has to end in an error, not in an unchanged name.
    const Case cases[] = {
        {"plain, extension included", "notes.txt", "txt", "md", false, "notes.md"},
        {"plain is case-sensitive", "Notes.txt", "n", "N", false, "Notes.txt"},
        {"plain without a replacement", "a-b-c", "-", QString(), false, "abc"},
        {"an empty search finds nothing", "abc", "", "x", false, "abc"},
        {"expression ignores case", "Apple.txt", "a", "o", true, "opple.txt"},
        {"template groups", "2024_report.txt", "(\\d+)_(\\w+)", "$2-$1", true, "report-2024.txt"},
        {"an absent group gives no name", "abc", "(b)", "$5", true, "<none>"},
        {"a bad expression gives no name", "abc", "([", "x", true, "<none>"},
        {"a runaway expression gives no name", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!",
         "(a+)+$", "x", true, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(one(QString::fromUtf8(c.name), QStringLiteral("[N]"),
                      [&](MivMultiRenameEngine& e) {
                          e.setReplacedPattern(c.find);
                          e.setReplacingPattern(c.replace);
                          e.setReplaceRegExp(c.regex);
                      }),
                  QString::fromUtf8(c.expected));
        const bool failed = QString::fromUtf8(c.expected) == QLatin1String("<none>");
        // The error text is there exactly when the row has no name, so a plain search without a
        // hit must not set it.
        EXPECT_EQ(!m_engine->patternError().isEmpty(), failed) << m_engine->patternError().toStdString();
        if (failed) {
            // Such a row counts as changed, yet is kept out of the run.
            EXPECT_TRUE(m_engine->records().value(0).changed());
            EXPECT_FALSE(m_engine->records().value(0).willRename());
        }
    }
}

TEST_F(RenameEngine, RowsARunMustNotRenameAreRefused)
{
    // Two rows to one name, a name an entry outside the selection holds, a
    // name an earlier row frees, and names no folder can hold.
    make(QStringLiteral("kept.txt"));
    struct Case
    {
        const char* what;
        QStringList names;
        QString pattern;
        QList<Refusal> expected;
    };
    // Rows are taken from the top, as the run would rename them. ox becomes oxx first, so o may
    // become ox; p cannot become px, as px moves only later. Both rows heading for a are refused,
    // while c keeps its name and only c2 is turned down.
    const Case cases[] = {
        {"same new name",
         {"a1.txt", "a2.txt", "b.txt"},
         "[N1]",
         {Refusal::Duplicate, Refusal::Duplicate, Refusal::None}},
        {"held by another entry", {"kept1.txt"}, "[N1:4]", {Refusal::Taken}},
        {"held by a row that stays", {"c", "c2"}, "[N1]", {Refusal::None, Refusal::Taken}},
        {"freed by an earlier row", {"ox", "o"}, "[N]x", {Refusal::None, Refusal::None}},
        {"freed only by a later row", {"p", "px"}, "[N]x", {Refusal::Taken, Refusal::None}},
        {"a slash", {"s.txt"}, "[N]/x", {Refusal::BadName}},
        {"a parent path", {"p.txt"}, "[P]/[N]", {Refusal::BadName}},
        {"dot", {"d1"}, ".", {Refusal::BadName}},
        {"dot dot", {"d2"}, "..", {Refusal::BadName}},
        {"empty", {"e.txt"}, "", {Refusal::BadName}},
        {"only characters the rename drops", {"q.txt"}, "??", {Refusal::BadName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preview(c.names, [&](MivMultiRenameEngine& e) {
            e.setNamePattern(c.pattern);
            e.setExtPattern(QString());
            // Names held by entries outside the selection are handed to the engine per folder;
            // kept is what [N1:4] makes of kept1.
            e.setOccupiedNames(m_folder, QSet<QString>({QStringLiteral("kept")}));
        });
        QList<Refusal> refusals;
        for (const MivMultiRenameData& row : m_engine->records())
            refusals.append(row.refusal());
        EXPECT_EQ(refusals, c.expected);
    }
    // CR, LF and NUL come only through a replacement.
    for (const QString& bad : {QStringLiteral("\r"), QStringLiteral("\n"), QString(QChar(0))}) {
        preview({QStringLiteral("r.txt")}, [&](MivMultiRenameEngine& e) {
            e.setNamePattern(QStringLiteral("[N]"));
            e.setExtPattern(QStringLiteral("[E]"));
            e.setReplacedPattern(QStringLiteral("r"));
            // The name r.txt holds one r, so the result is a, the character in question, b and
            // .txt.
            e.setReplacingPattern(QStringLiteral("a") + bad + QStringLiteral("b"));
        });
        EXPECT_EQ(m_engine->records().value(0).refusal(), Refusal::BadName);
    }
}

TEST(RenameEngineSteps, IntegerReadingSaturates)
{
    struct Case
    {
        const char* text;
        qint64 value;
    };
    // Blanks, a sign and then digits are read up to the first other character, so "  -17x" is -17
    // and x3 is 0. The smallest value has no positive counterpart in 64 signed bits, so building
    // the number first and negating it would overflow.
    const Case cases[] = {
        {"42", 42},
        {"  -17x", -17},
        {"+3", 3},
        {"x3", 0},
        {"", 0},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MivMultiRenameEngine::integerValue(QString::fromUtf8(c.text)), c.value) << c.text;
}

} // namespace
