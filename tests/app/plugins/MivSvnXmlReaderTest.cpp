/*
 * Feeds hand-written svn output to the parsers and compares the results, without starting svn.
 * Status XML is assembled from small fragments, read for the path /wc and flattened to short
 * strings, so most cases are rows of a table. Info, log and date input goes to the reader
 * directly, and progress lines go through parseLine and parseOutput. Two levels of failure run
 * through the XML checks: a bad record or field is dropped or blanked while the rest of the
 * document is kept, but a document that is malformed or has the wrong root gives no list at all.
 */
#include "app/plugins/svn/MivSvnXmlReader.h"
#include "app/plugins/svn/MivSvnOutputLines.h"
#include "app/plugins/svn/MivSvnStatusKind.h"

#include <gtest/gtest.h>

namespace {

using namespace MivSvnXmlReader;

// The entries are inserted as they are, without escaping, so a case can pass any markup it likes.
QByteArray statusDocument(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<status>\n<target path=\"/wc\">\n" + entries
           + "</target>\n</status>\n";
}

// extra lands inside the wc-status start tag and so has to be written as attributes, such as
// tree-conflicted="true".
QByteArray entry(const QByteArray& path, const QByteArray& item, const QByteArray& extra = QByteArray())
{
    return "<entry path=\"" + path + "\"><wc-status item=\"" + item + "\" props=\"none\" " + extra
           + "></wc-status></entry>\n";
}

// What a status document gives, as "path kind" lines, the queried path /wc.
QStringList statusLines(const QByteArray& document, QString* error = nullptr)
{
    // A local string receives the reason, so the reader is given a valid pointer even when the
    // caller wants no error text.
    QString reason;
    const auto records = readStatus(document, QStringLiteral("/wc"), &reason);
    if (error)
        *error = reason;
    // A refused document must differ from a valid one without records, which gives an empty list.
    if (!records)
        return {QStringLiteral("refused")};
    QStringList lines;
    for (const ISvnStatusPtr& record : *records) {
        // The kind is printed as its number and the marks follow only where they apply: an
        // unversioned /wc/u gives "/wc/u 2 unmanaged", and a normal /wc in a tree conflict gives
        // "/wc 3 tree".
        lines.append(QStringLiteral("%1 %2%3%4")
                         .arg(record->path())
                         .arg(record->textStatus())
                         .arg(record->isManaged() ? QString() : QStringLiteral(" unmanaged"))
                         .arg(record->treeConflict() ? QStringLiteral(" tree") : QString()));
    }
    return lines;
}

// The comparison is sensitive to order: the record of /wc stands second in the first document and
// must come out first. Belonging to the path needs more than a common beginning, since /wcx/y
// starts with /wc but is dropped, as is /wc/../etc, which leads out of it.
TEST(MivSvnXmlReaderTest, StatusRecordsPutThePathFirstAndKeepOnlyItsOwn)
{
    struct Case
    {
        const char* name;
        QByteArray document;
        QStringList expected;
    };
    // One character over the limit, the smallest length that has to be dropped.
    const QByteArray huge(MivSvnXmlReader::kMaxValueLength + 1, 'a');
    // The numbers follow svn's words: none 1, unversioned 2, normal 3, added 4, missing 5, deleted
    // 6, replaced 7, modified 8, merged 9, conflicted 10, ignored 11, obstructed 12, external 13,
    // incomplete 14. An unknown word gives 0 and keeps its record. Kinds 0, 1, 2 and 11 count as
    // unmanaged, the others as managed.
    const Case cases[] = {
        {"own record moves first",
         statusDocument(entry("/wc/a.txt", "modified") + entry("/wc", "normal") + entry("/wc/u", "unversioned")),
         {"/wc 3", "/wc/a.txt 8", "/wc/u 2 unmanaged"}},
        {"outside the path and its look-alike dropped",
         statusDocument(entry("/other/x", "modified") + entry("/wcx/y", "added") + entry("/wc/../etc", "added")
                        + entry("/wc/z", "ignored")),
         {"/wc/z 11 unmanaged"}},
        {"tree conflict and unknown words",
         statusDocument(entry("/wc", "normal", "tree-conflicted=\"true\"") + entry("/wc/q", "frobbed")),
         {"/wc 3 tree", "/wc/q 0 unmanaged"}},
        {"every word",
         statusDocument(entry("/wc/1", "none") + entry("/wc/5", "missing") + entry("/wc/6", "deleted")
                        + entry("/wc/7", "replaced") + entry("/wc/9", "merged") + entry("/wc/10", "conflicted")
                        + entry("/wc/12", "obstructed") + entry("/wc/13", "external") + entry("/wc/14", "incomplete")),
         {"/wc/1 1 unmanaged", "/wc/5 5", "/wc/6 6", "/wc/7 7", "/wc/9 9", "/wc/10 10", "/wc/12 12", "/wc/13 13",
          "/wc/14 14"}},
        {"a huge attribute drops its record only",
         statusDocument(entry("/wc/" + huge, "modified") + entry("/wc/b", "added")),
         {"/wc/b 4"}},
        {"a huge text drops its record only",
         statusDocument("<entry path=\"/wc/c\"><wc-status item=\"added\"><commit><author>" + huge
                        + "</author></commit></wc-status></entry>" + entry("/wc/d", "deleted")),
         {"/wc/d 6"}},
        {"a second own record is dropped",
         statusDocument(entry("/wc", "normal") + entry("/wc", "modified")),
         {"/wc 3"}},
        {"an entry without status is no record", statusDocument("<entry path=\"/wc/n\"></entry>"), {}},
        {"empty status", "<status/>", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusLines(c.document), c.expected) << c.name;
}

// Output that is not svn's status document is refused as a whole, whatever
// it holds: no entity of it is expanded, no DTD read.
TEST(MivSvnXmlReaderTest, HostileOrBrokenDocumentsAreRefused)
{
    // Forty elements opened inside one another and none of them closed.
    QByteArray deep;
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    // In order: an entity declared in a DTD, an entity nobody declares, deep nesting, another root
    // element, an unclosed element, no bytes at all, plain text and two root elements.
    const QByteArray documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE status [<!ENTITY x \"/wc/evil\">]><status><target><entry "
        "path=\"&x;\"><wc-status item=\"added\"/></entry></target></status>",
        "<status><target><entry path=\"&undeclared;\"><wc-status item=\"added\"/></entry></target></status>",
        "<status><target>" + deep,
        "<info/>",
        "<status><target></status>",
        "",
        "not xml at all",
        "<status/><status/>",
    };
    for (const QByteArray& document : documents) {
        // Fresh for each document, so a reason left by the one before cannot satisfy the check
        // below.
        QString error;
        EXPECT_EQ(statusLines(document, &error), QStringList{QStringLiteral("refused")})
            << document.left(80).constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(MivSvnXmlReaderTest, InfoAndLogRecords)
{
    // Of the three entries, /elsewhere lies outside the queried /wc and is dropped. The entry for
    // /wc/b stays although two of its fields are unusable: revision "x" becomes -1, and the date
    // with month 13 and day 40 becomes empty.
    const QByteArray info = R"(<?xml version="1.0"?><info>
<entry path="/wc/a.txt" revision="7" kind="file"><url>file:///r/a.txt</url>
<repository><root>file:///r</root><uuid>U-1</uuid></repository>
<wc-info><wcroot-abspath>/wc</wcroot-abspath></wc-info>
<commit revision="5"><author>ann</author><date>2026-12-13T11:39:15.564969Z</date></commit></entry>
<entry path="/elsewhere" revision="1" kind="dir"></entry>
<entry path="/wc/b" revision="x" kind="dir"><commit revision="2"><date>2026-13-40T99:00:00Z</date></commit></entry>
</info>)";
    QString error;
    const auto infos = readInfo(info, QStringLiteral("/wc"), &error);
    ASSERT_TRUE(infos) << error.toStdString();
    // Fatal, because at() below must not go past the end of the list.
    ASSERT_EQ(infos->size(), 2);
    // The entry's revision is 7 and that of its commit 5, so a mix-up of the two fields would show
    // here or in lastChangedRevision.
    EXPECT_EQ(infos->at(0).revision, 7);
    EXPECT_EQ(infos->at(0).url, QStringLiteral("file:///r/a.txt"));
    EXPECT_EQ(infos->at(0).repositoryRoot, QStringLiteral("file:///r"));
    EXPECT_EQ(infos->at(0).repositoryUuid, QStringLiteral("U-1"));
    EXPECT_EQ(infos->at(0).workingCopyRoot, QStringLiteral("/wc"));
    EXPECT_EQ(infos->at(0).lastChangedRevision, 5);
    EXPECT_EQ(infos->at(0).lastChangedAuthor, QStringLiteral("ann"));
    EXPECT_EQ(infos->at(0).lastChangedDate, QStringLiteral("2026-12-13T11:39:15.564969Z"));
    EXPECT_EQ(infos->at(1).revision, -1);
    EXPECT_TRUE(infos->at(1).lastChangedDate.isEmpty());

    // Paths below svn's working folder come relative to it.
    const QByteArray relative = R"(<info><entry path="wc/sub" revision="4" kind="dir"></entry>
<entry path="wc/sub/c.txt" revision="4" kind="file"></entry><entry path="other" kind="dir"></entry></info>)";
    // The queried /home/u/wc/sub ends in the first entry's wc/sub, which leaves /home/u as the
    // folder the paths start from. So wc/sub/c.txt becomes /home/u/wc/sub/c.txt, while "other"
    // would be /home/u/other, outside the query, and is dropped.
    const auto relativeInfos = readInfo(relative, QStringLiteral("/home/u/wc/sub"), &error);
    ASSERT_TRUE(relativeInfos) << error.toStdString();
    ASSERT_EQ(relativeInfos->size(), 2);
    EXPECT_EQ(relativeInfos->at(0).path, QStringLiteral("/home/u/wc/sub"));
    EXPECT_EQ(relativeInfos->at(1).path, QStringLiteral("/home/u/wc/sub/c.txt"));
    // Here "." stands for the queried folder itself, so d becomes /wc/d.
    const auto itself = readInfo(R"(<info><entry path="." kind="dir"/><entry path="d" kind="file"/></info>)",
                                 QStringLiteral("/wc"), &error);
    ASSERT_TRUE(itself);
    ASSERT_EQ(itself->size(), 2);
    EXPECT_EQ(itself->at(0).path, QStringLiteral("/wc"));
    EXPECT_EQ(itself->at(1).path, QStringLiteral("/wc/d"));

    // A log entry needs a usable revision: the one with -4 is dropped. A bad date only blanks its
    // field, so revision 1 stays with an empty date. The second path has no kind attribute and is
    // still taken.
    const QByteArray log = R"(<log>
<logentry revision="3"><author>bo</author><date>2026-01-02T03:04:05.000001Z</date>
<paths><path action="M" kind="file">/a.txt</path><path action="A">/b</path></paths><msg>two
lines</msg></logentry>
<logentry revision="-4"><msg>no revision</msg></logentry>
<logentry revision="1"><date>yesterday</date></logentry>
</log>)";
    const auto entries = readLog(log, &error);
    ASSERT_TRUE(entries) << error.toStdString();
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(0).revision, 3);
    EXPECT_EQ(entries->at(0).author, QStringLiteral("bo"));
    // The line break inside the message has to survive.
    EXPECT_EQ(entries->at(0).message, QStringLiteral("two\nlines"));
    ASSERT_EQ(entries->at(0).changedPaths.size(), 2);
    EXPECT_EQ(entries->at(0).changedPaths[1].path, QStringLiteral("/b"));
    EXPECT_EQ(entries->at(0).changedPaths[1].action, QStringLiteral("A"));
    EXPECT_EQ(entries->at(1).revision, 1);
    EXPECT_TRUE(entries->at(1).date.isEmpty());
    // Well-formed XML, but readLog refuses it because its root is not that of a log.
    EXPECT_FALSE(readLog("<status/>", &error));
}

// checkedDate hands an accepted text back and gives an empty string otherwise. It needs a real
// calendar day, a T, and a Z directly after the seconds or their fraction. The refused rows break
// one point each: 30 February, a blank for the T, a dot without digits, an offset, a leading sign
// and a fraction of 13 digits.
TEST(MivSvnXmlReaderTest, DatesAreTheRepositorysUtcFormOnly)
{
    const struct
    {
        const char* text;
        bool kept;
    } cases[] = {
        {"2026-12-13T11:39:15.564969Z", true},
        {"2026-12-13T11:39:15Z", true},
        {"2026-12-13T11:39:15.5Z", true},
        {"2026-02-30T11:39:15Z", false},
        {"2026-12-13 11:39:15Z", false},
        {"2026-12-13T11:39:15.Z", false},
        {"2026-12-13T11:39:15+01:00", false},
        {"+2026-12-13T11:39:15Z", false},
        {"2026-12-13T11:39:15.1234567890123Z", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!checkedDate(QString::fromLatin1(c.text)).isEmpty(), c.kept) << c.text;
}

// The command decides how a line is read: "D" before a path is kUpdateDelete in an update but
// kDelete in a remove, and an "A" line means nothing in a commit.
TEST(MivSvnXmlReaderTest, ProgressLinesBecomeActionTypes)
{
    using namespace MivSvnOutputLines;
    // In update lines the column counts as well as the letter: a C in the first column is
    // kUpdateUpdate, in the fourth kTreeConflict. The subject is the path without its quotes where
    // the line names one. Completion lines and unrecognised lines carry the whole line, and the
    // "Transmitting" line carries nothing.
    const struct
    {
        Command command;
        const char* line;
        int action;
        const char* subject;
    } cases[] = {
        {Command::Update, "Updating '/wc':", kUpdateStarted, "/wc"},
        {Command::Update, "A    /wc/new file", kUpdateAdd, "/wc/new file"},
        {Command::Update, "D    /wc/gone", kUpdateDelete, "/wc/gone"},
        {Command::Update, "U    /wc/a.txt", kUpdateUpdate, "/wc/a.txt"},
        {Command::Update, " U   /wc/props", kUpdateUpdate, "/wc/props"},
        {Command::Update, "C    /wc/c", kUpdateUpdate, "/wc/c"},
        {Command::Update, "   C /wc/tree", kTreeConflict, "/wc/tree"},
        {Command::Update, "Updated to revision 4.", kUpdateCompleted, "Updated to revision 4."},
        {Command::Checkout, "A    /wc/-dash@at", kUpdateAdd, "/wc/-dash@at"},
        {Command::Checkout, "Checked out revision 2.", kUpdateCompleted, "Checked out revision 2."},
        {Command::Commit, "Sending        /wc/a.txt", kCommitModified, "/wc/a.txt"},
        {Command::Commit, "Adding  (bin)  /wc/b.bin", kCommitAdded, "/wc/b.bin"},
        {Command::Commit, "Deleting       /wc/gone", kCommitDeleted, "/wc/gone"},
        {Command::Commit, "Transmitting file data .done", kCommitPostfixTxdelta, ""},
        {Command::Commit, "Committed revision 9.", kUpdateCompleted, "Committed revision 9."},
        {Command::Add, "A         /wc/x y", kAdd, "/wc/x y"},
        {Command::Add, "A  (bin)  /wc/x.bin", kAdd, "/wc/x.bin"},
        {Command::Remove, "D         /wc/old", kDelete, "/wc/old"},
        {Command::Revert, "Reverted '/wc/a.txt'", kRevert, "/wc/a.txt"},
        {Command::Lock, "'/wc/a.txt' locked by user 'ann'.", kLocked, "/wc/a.txt"},
        {Command::Unlock, "'/wc/a.txt' unlocked.", kUnlocked, "/wc/a.txt"},
        {Command::Update, "Summary of conflicts:", kOtherAction, "Summary of conflicts:"},
        {Command::Commit, "A    /wc/not-a-commit-line", kOtherAction, "A    /wc/not-a-commit-line"},
    };
    for (const auto& c : cases) {
        const ISvnNotificationPtr notification = parseLine(c.command, QString::fromUtf8(c.line));
        ASSERT_TRUE(notification) << c.line;
        EXPECT_EQ(notification->actionType(), c.action) << c.line;
        EXPECT_EQ(notification->messageData(), QString::fromUtf8(c.subject)) << c.line;
        // Whatever was recognised, the short message keeps the line as svn wrote it.
        EXPECT_EQ(notification->shortMessage(), QString::fromUtf8(c.line));
    }
    // A blank line gives no notification at all, not one of kOtherAction.
    EXPECT_FALSE(parseLine(Command::Update, QStringLiteral("   ")));
    // Three line ends but two notifications: the blank line between adds none, and the carriage
    // return does not count as a line of its own.
    EXPECT_EQ(parseOutput(Command::Update, "U    /a\r\n\nAt revision 3.\n").size(), 2);
}

} // namespace
