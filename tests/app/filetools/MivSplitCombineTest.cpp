/*
 * Splits files into numbered parts with a check file and joins them again, holding each result
 * against independent evidence: the GNU tools, digests worked out in the test, or literal bytes. A
 * splitter or combiner gets a source item, a target folder and, for a split, a part size, and its
 * run() returns a result that tells of errors, cancelling and the parts handled. The fixture tests
 * work on real files in a temporary folder, while the memory tests use a folder that keeps its
 * children, so that a combine can read what a split wrote. The last tests drive the same work
 * through windows, where completion and the end of the work are separate events.
 */
#include "app/filetools/MivCombiningWindowController.h"
#include "app/filetools/MivFileCombiner.h"
#include "app/filetools/MivFileSplitter.h"
#include "app/filetools/MivSplitCheckFile.h"
#include "app/filetools/MivSplittingConfigWindowController.h"
#include "app/filetools/MivSplittingWindowController.h"

#include "FileData/Local/MivLocalFileData.h"
#include "app/controls/MivNumericTextField.h"
#include "app/controls/MivStepper.h"
#include "platform/Path.h"
#include "support/MemoryFolder.h"
#include "support/NamedPipe.h"
#include "support/RandomBytes.h"
#include "support/ScopedTmpfs.h"
#include "support/ScopedTransferClock.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using mivtest::MemoryFolder;
using mivtest::RemoteMemoryFile;

// Wraps a path as the item type that the splitter and combiner take. Sources, parts and target
// folders all go through here, so a test can name any of them by its path.
MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

// A file that cannot be opened gives the same empty bytes as an empty file. A test that expects
// empty content therefore needs a second sign, such as the committed flag, to know that the file
// was written.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT macros return from this helper only, which is why it is void, and the calling test
// runs on after a failure here. Truncating matters because several tests write over an existing
// file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a program to its end and returns what it printed. A program that does not start, takes over
// 60 seconds or exits with a code other than 0 gives a marker text instead, so a failure cannot
// pass for empty output.
QByteArray tool(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray("<tool failed>");
    return process.readAllStandardOutput();
}

QString sha512sum(const QString& path)
{
    // The tool prints the digest, then spaces and the path, so the first field is the digest.
    // After a failed run the first field is "<tool", which matches no digest.
    return QString::fromLatin1(tool(QStringLiteral("sha512sum"), {path}).split(' ').value(0));
}

// A server folder that keeps what is written into it: each child made is
// held, so a combine finds the parts a split wrote. Its children are given
// no parent (they would hold the folder that holds them).
class KeptFile : public RemoteMemoryFile
{
public:
    // There once an upload put it there.
    bool exists() const override { return lastFinishResult.load(); }
};

// Hands out one lasting object for each name, so a second transfer to a name goes into the object
// that the first one used. The transfer options are copied into a child when it is made; changing
// them later leaves existing children as they were, so tests set them before the split runs.
class KeepingFolder : public MemoryFolder
{
public:
    static std::shared_ptr<KeepingFolder> create()
    {
        auto folder = std::make_shared<KeepingFolder>();
        folder->setName(QStringLiteral("server"));
        return folder;
    }
    MivFileDataPtr createChild(const QString& name, bool) override
    {
        // The reference points into the hash, and asking for a new name puts a null pointer there
        // first. Filling it through the reference stores the child, which works as long as nothing
        // else is inserted into m_held in between.
        auto& held = m_held[name];
        if (!held) {
            held = std::make_shared<KeptFile>();
            held->setName(name);
            held->uploadOptions = childUploads;
            held->downloadOptions = childDownloads;
            // The base folder's own table gets the same object, so a lookup through either one
            // reaches the bytes of the last upload.
            children.insert(name, held);
        }
        return held;
    }
    // Gives null for a name that was never asked for. A test can thus tell a child that was
    // requested but received nothing from one that was never requested.
    std::shared_ptr<RemoteMemoryFile> held(const QString& name) const { return m_held.value(name); }
    mivtest::MemoryTransferOptions childUploads;
    mivtest::MemoryTransferOptions childDownloads;

private:
    QHash<QString, std::shared_ptr<RemoteMemoryFile>> m_held;
};

// Gives each test its own temporary folder, which QTemporaryDir removes together with the fixture.
// Names passed to path() and makeFolder() are relative to it.
class SplitCombine : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString makeFolder(const QString& name) const
    {
        // mkpath also makes missing parent folders, which nested names such as "case0/in" rely on,
        // and it accepts a folder that is already there.
        QDir().mkpath(path(name));
        return path(name);
    }
    QStringList entries(const QString& folder) const
    {
        // Hidden and system entries are listed as well, so a leftover temporary with a leading dot
        // or a FIFO would show up in a comparison. Sorting by name lets tests compare with a fixed
        // list: the digits of the part suffixes come before "crc".
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir m_dir;
};

// Parts against GNU split's, the check file against sha512sum, and the
// joined file byte for byte against the source, from the first part and
// from the check file, over sizes on both sides of the part size and of
// the reader's chunk.
TEST_F(SplitCombine, PartsCheckFileAndJoinMatchTheTools)
{
    struct Case
    {
        // The part size is given as the sheet gives it, a number and a unit index; parts lists the
        // sizes expected in order. Index 0 counts bytes, 1 counts 1024 bytes and 2 counts 1048576
        // bytes.
        qint64 sourceSize;
        qint64 units;
        int unit;
        QList<qint64> parts;
    };
    const qint64 chunk = MivFileSplitter::kChunkSize;
    // A source of 3000 in parts of 1000 must end without an empty fourth part, while 2049 in parts
    // of 1024 needs a third part of 1 byte. 999 bytes in parts of 1 reach the largest part count
    // allowed. Three chunks in parts of chunk - 1 leave 3 bytes over, so the part borders drift
    // against the read borders.
    const Case cases[] = {
        {2500, 1000, 0, {1000, 1000, 500}},
        {3000, 1000, 0, {1000, 1000, 1000}},
        {2048, 1, 1, {1024, 1024}},
        {2049, 1, 1, {1024, 1024, 1}},
        {1, 1, 0, {1}},
        {999, 1, 0, QList<qint64>(999, 1)},
        {2 * chunk + 1, chunk + 1, 0, {chunk + 1, chunk}},
        {3 * chunk, chunk - 1, 0, {chunk - 1, chunk - 1, chunk - 1, 3}},
        {1048577, 1, 2, {1048576, 1}},
    };
    // Numbers the folders, so that no case sees files of an earlier one and the listing of a
    // folder can be compared as a whole.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceSize << " in parts of " << c.units << " unit " << c.unit);
        const QString in = makeFolder(QStringLiteral("in%1").arg(index));
        const QString out = makeFolder(QStringLiteral("out%1").arg(index));
        const QString peer = makeFolder(QStringLiteral("peer%1").arg(index));
        ++index;
        const QByteArray bytes = mivtest::randomBytes(c.sourceSize, quint32(c.sourceSize));
        const QString source = in + QStringLiteral("/data.bin");
        writeFile(source, bytes);
        const qint64 partSize = MivSplittingConfigWindowController::sizeValueOf(c.units, c.unit);
        // The splitter is built with a bare size, so the case is first put through the sheet's own
        // check. This keeps the table within what a user could enter.
        ASSERT_TRUE(MivSplittingConfigWindowController::refusal(c.sourceSize, partSize).first.isEmpty());

        MivFileSplitter splitter(local(source), local(out), partSize);
        const MivFileSplitter::Result result = splitter.run();
        ASSERT_TRUE(result.error.isNull()) << result.error.description().toStdString();
        QList<qint64> sizes;
        for (const auto& part : result.parts)
            sizes << part.size;
        EXPECT_EQ(sizes, c.parts);

        // Three suffix digits counting from 1 give data.bin.001 and so on, the names the splitter
        // uses. The output is not looked at here: if the tool failed, its folder would lack parts
        // and the listings below would differ.
        tool(QStringLiteral("split"),
             {QStringLiteral("-b"), QString::number(partSize), QStringLiteral("-a"), QStringLiteral("3"),
              QStringLiteral("--numeric-suffixes=1"), source, peer + QStringLiteral("/data.bin.")});
        // The peer folder holds parts only, so the check file is added by hand. It belongs at the
        // end, since "crc" sorts after every numeric suffix.
        QStringList expected = entries(peer);
        expected << QStringLiteral("data.bin.crc");
        EXPECT_EQ(entries(out), expected) << "no other file, no temporary left";
        for (const QString& name : entries(peer))
            EXPECT_EQ(readFile(out + QLatin1Char('/') + name), readFile(peer + QLatin1Char('/') + name))
                << name.toStdString();
        // Fixes the exact form of the check file: three lines, each ended by a single LF, holding
        // the name, the size in decimal and the digest in lower-case hex. The digest covers the
        // whole source, not the single parts.
        EXPECT_EQ(readFile(out + QStringLiteral("/data.bin.crc")),
                  QByteArray("filename=data.bin\nsize=") + QByteArray::number(c.sourceSize)
                      + "\ncrcSHA512=" + sha512sum(source).toLatin1() + "\n");

        for (const QString& chosen : {QStringLiteral("data.bin.001"), QStringLiteral("data.bin.crc")}) {
            SCOPED_TRACE(chosen.toStdString());
            // Without this the second round could pass on the file that the first round joined.
            QFile::remove(out + QStringLiteral("/data.bin"));
            MivFileCombiner combiner(local(out + QLatin1Char('/') + chosen), local(out));
            const MivFileCombiner::Result joined = combiner.run();
            EXPECT_TRUE(joined.error.isNull());
            EXPECT_TRUE(joined.committed);
            EXPECT_EQ(joined.errorMessage, QString());
            EXPECT_EQ(joined.resultName, QStringLiteral("data.bin"));
            // cmp prints nothing and exits with 0 when the files are equal. A difference exits
            // with another code, which tool() turns into its marker, so the comparison with empty
            // output fails.
            EXPECT_EQ(tool(QStringLiteral("cmp"), {source, out + QStringLiteral("/data.bin")}), QByteArray());
        }
    }
}

TEST_F(SplitCombine, EmptySourceGivesNoPartAndCombinesBack)
{
    const QString out = makeFolder(QStringLiteral("out"));
    writeFile(path(QStringLiteral("empty")), QByteArray());
    // With no byte to read, the split makes no part at all rather than one empty part, but it
    // still writes the check file.
    MivFileSplitter splitter(local(path(QStringLiteral("empty"))), local(out), 10);
    const MivFileSplitter::Result result = splitter.run();
    EXPECT_TRUE(result.error.isNull());
    EXPECT_TRUE(result.parts.isEmpty());
    EXPECT_EQ(entries(out), QStringList{QStringLiteral("empty.crc")});
    // The check file describes an empty file: joining no part is right.
    writeFile(out + QStringLiteral("/empty"), "old");
    MivFileCombiner combiner(local(out + QStringLiteral("/empty.crc")), local(out));
    const MivFileCombiner::Result joined = combiner.run();
    // Committing with no part found is right only because the check file is there. Empty bytes
    // alone would not prove that the old content was replaced, so the flag is checked too.
    EXPECT_TRUE(joined.committed);
    EXPECT_EQ(joined.errorMessage, QString());
    EXPECT_EQ(readFile(out + QStringLiteral("/empty")), QByteArray());
}

TEST(SplitSizeSheet, PartSizeAndPartLimit)
{
    struct Case
    {
        qint64 dataSize;
        qint64 units;
        int unit;
        qint64 sizeValue;
        const char* refusal;
    };
    // The limit is 999 parts: 999000 bytes in parts of 1000 make exactly 999, and one byte more
    // needs part 1000. A size of 0 stands for a number that cannot be used. In the last row 2^40
    // units of 2^30 bytes come to 2^70 bytes, which must end as 0 too.
    const Case cases[] = {
        {2500, 1000, 0, 1000, ""},
        {0, 1, 1, 1024, ""},
        {0, 3, 2, 3 * 1048576, ""},
        {0, 2, 3, 2 * 1073741824LL, ""},
        {999000, 1000, 0, 1000, ""},
        {999001, 1000, 0, 1000, "Too many parts !"},
        {-1, 1, 0, 1, ""}, // no known size: no part limit
        {100, 0, 0, 0, "Incorrect single file size value entered"},
        // 2^60 GB does not fit 64 bits: no size at all, never a wrapped one.
        {100, qint64(1) << 40, 3, 0, "Incorrect single file size value entered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataSize << " " << c.units << " unit " << c.unit);
        const qint64 size = MivSplittingConfigWindowController::sizeValueOf(c.units, c.unit);
        EXPECT_EQ(size, c.sizeValue);
        // refusal() gives a pair whose first text is empty when the size is accepted. The size
        // tested is the computed one, not the table's, so the two functions are checked in the way
        // they are used together.
        EXPECT_EQ(MivSplittingConfigWindowController::refusal(c.dataSize, size).first, QString::fromUtf8(c.refusal));
    }
}

TEST(SplitSizeSheet, ClearedNumberKeepsTheLastOneAndOkRefusesTooManyParts)
{
    MivSplittingConfigWindowController sheet(nullptr);
    sheet.setDataSize(1000000);
    sheet.window();
    EXPECT_FALSE(sheet.pathField()->isEnabled()) << "no local folder: nothing to choose";
    sheet.bytesNumber()->setText(QStringLiteral("250"));
    EXPECT_EQ(sheet.sizert(), 250);
    // An empty field is no new number, so the 250 typed before stays in force. The stepper then
    // counts on from that value and reaches 251 instead of starting from nothing.
    sheet.bytesNumber()->clear();
    EXPECT_EQ(sheet.sizert(), 250);
    sheet.window()->findChild<MivStepper*>(QStringLiteral("bytesStepper"))->upButton()->click();
    EXPECT_EQ(sheet.sizert(), 251);
    sheet.bytesFiled()->setCurrentIndex(1);
    // sizert() is the bare number and sizeValue() the number times its unit, so changing the unit
    // leaves the 251 alone and yields 257024 bytes.
    EXPECT_EQ(sheet.sizeValue(), 251 * 1024);

    sheet.setSizert(1000);
    sheet.setUnit(0);
    mivtest::PresetAlertResponder responder;
    // The answer has to be set before validate() runs, because the alert is raised and answered
    // inside that call.
    responder.pressButton(0);
    EXPECT_FALSE(sheet.validate());
    ASSERT_EQ(responder.seen().size(), 1);
    EXPECT_TRUE(responder.seen().front().texts.contains(QStringLiteral("Too many parts !")));
    // 999 parts and a little: still 999 parts.
    sheet.setSizert(1002);
    // 998 parts of 1002 hold 999996 of the 1000000 bytes, and the last 4 make part 999, which is
    // still allowed. With 1000 as the size the count was 1000 and was refused. The alert count
    // below stays at 1, so this call raised none.
    EXPECT_TRUE(sheet.validate());
    EXPECT_EQ(responder.seen().size(), 1);
}

TEST_F(SplitCombine, CombineStartsAtTheChosenPart)
{
    const QString out = makeFolder(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/f.001"), "one-");
    writeFile(out + QStringLiteral("/f.002"), "two-");
    writeFile(out + QStringLiteral("/f.003"), "three");
    const struct
    {
        const char* chosen;
        // Choosing a part drops the parts before it, while choosing the check file's name starts
        // at part 1. That holds even for f.crc, which does not exist here: the name alone gives
        // the base "f".
        QByteArray result;
    } cases[] = {{"f.001", "one-two-three"}, {"f.crc", "one-two-three"}, {"f.002", "two-three"}, {"f.003", "three"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        MivFileCombiner combiner(local(out + QLatin1Char('/') + QLatin1String(c.chosen)), local(out));
        const MivFileCombiner::Result result = combiner.run();
        EXPECT_TRUE(result.committed);
        EXPECT_EQ(result.errorMessage, QString()) << "no check file: nothing checked";
        // All cases write to the same name, so each join must fully replace the one before. The
        // longer result comes first, and a leftover tail would show in the shorter ones.
        EXPECT_EQ(readFile(out + QStringLiteral("/f")), c.result);
    }
}

// The check file's name line picks the result; any name that is not one
// plain name leaves NAME, so nothing is written outside the folder or over
// the check file or a part.
TEST_F(SplitCombine, CheckFileVariants)
{
    // The digest of both parts joined, "abc" and "def". Cases that carry it pass the check only if
    // the join holds exactly these six bytes in this order.
    const QByteArray digest = QCryptographicHash::hash("abcdef", QCryptographicHash::Sha512).toHex();
    const struct
    {
        const char* label;
        QByteArray check;
        QString result;
        QString message;
    } cases[] = {
        {"other name", "filename=other.txt\nsize=6\ncrcSHA512=" + digest + "\n", QStringLiteral("other.txt"), {}},
        {"CR LF", "filename=crlf.txt\r\nsize=6\r\ncrcSHA512=" + digest + "\r\n", QStringLiteral("crlf.txt"), {}},
        {"later line wins",
         "filename=a\nfilename=b\nsize=1\nsize=6\ncrcSHA512=00\ncrcSHA512=" + digest + "\n",
         QStringLiteral("b"),
         {}},
        {"upper-case digest", "crcSHA512=" + digest.toUpper() + "\n", QStringLiteral("p"), {}},
        {"wrong digest and size", "size=7\ncrcSHA512=" + QByteArray(128, '0') + "\n", QStringLiteral("p"),
         QStringLiteral("Created file has wrong CRC !\nCreated file has different size !")},
        {"30-digit size is no size", "size=123456789012345678901234567890\n", QStringLiteral("p"), {}},
        {"leading integer", "size=6 bytes\n", QStringLiteral("p"), {}},
        {"escapes the folder", "filename=../escaped\n", QStringLiteral("p"), {}},
        {"absolute", "filename=/tmp/escaped\n", QStringLiteral("p"), {}},
        {"dot dot", "filename=..\n", QStringLiteral("p"), {}},
        {"dot", "filename=.\n", QStringLiteral("p"), {}},
        {"empty", "filename=\n", QStringLiteral("p"), {}},
        {"NUL", QByteArray("filename=a\0b\n", 13), QStringLiteral("p"), {}},
        {"not UTF-8", "filename=caf\xE9\n", QStringLiteral("p"), {}},
        {"the check file", "filename=p.crc\n", QStringLiteral("p"), {}},
        {"a part", "filename=p.001\n", QStringLiteral("p"), {}},
        {"no line of use", "hello\n\n", QStringLiteral("p"), {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The parts lie one level down, so that "../escaped" would land in a folder which
        // otherwise holds nothing but "in". The listing at the end of the loop relies on that.
        const QString out = makeFolder(QStringLiteral("case%1/in").arg(index++));
        writeFile(out + QStringLiteral("/p.001"), "abc");
        writeFile(out + QStringLiteral("/p.002"), "def");
        writeFile(out + QStringLiteral("/p.crc"), c.check);
        MivFileCombiner combiner(local(out + QStringLiteral("/p.001")), local(out));
        const MivFileCombiner::Result result = combiner.run();
        EXPECT_TRUE(result.error.isNull());
        EXPECT_EQ(result.resultName, c.result);
        EXPECT_EQ(result.errorMessage, c.message);
        EXPECT_EQ(readFile(out + QLatin1Char('/') + c.result), QByteArray("abcdef"));
        // The part and the check file are read back because two cases name them as the result; a
        // join that obeyed would have written over its own input.
        EXPECT_EQ(readFile(out + QStringLiteral("/p.001")), QByteArray("abc"));
        EXPECT_EQ(readFile(out + QStringLiteral("/p.crc")), c.check);
        EXPECT_EQ(QDir(out + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("in")});
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/escaped")));
    }
}

TEST_F(SplitCombine, CheckFileIsReadUpToItsLimit)
{
    const QString out = makeFolder(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/p.001"), "abc");
    // Blank lines fill the limit exactly, so the name line starts at the first byte past it and
    // must have no effect. The result keeps the name taken from the chosen part, "p".
    QByteArray check(MivSplitCheckFile::kReadLimit, '\n');
    check += "filename=late\n";
    writeFile(out + QStringLiteral("/p.crc"), check);
    MivFileCombiner combiner(local(out + QStringLiteral("/p.001")), local(out));
    EXPECT_EQ(combiner.run().resultName, QStringLiteral("p"));
}

TEST_F(SplitCombine, NoPartFoundWritesNothing)
{
    const QString out = makeFolder(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/notes.txt"), "keep me");
    writeFile(out + QStringLiteral("/notes"), "keep me too");
    // The suffix is dropped to find the base, so "notes.txt" leads to a search for parts of
    // "notes". A file with just that name exists, and the failed combine must leave it as it was.
    MivFileCombiner combiner(local(out + QStringLiteral("/notes.txt")), local(out));
    const MivFileCombiner::Result result = combiner.run();
    EXPECT_FALSE(result.committed);
    EXPECT_EQ(result.errorMessage, QStringLiteral("No part of \"notes\" was found."));
    EXPECT_EQ(readFile(out + QStringLiteral("/notes")), QByteArray("keep me too"));
}

// A missing part ends the join; the check file reveals the shortfall.
TEST_F(SplitCombine, MissingPartIsReportedByTheChecks)
{
    const QString out = makeFolder(QStringLiteral("out"));
    writeFile(path(QStringLiteral("src")), mivtest::randomBytes(3000, 3));
    // 3000 bytes in parts of 1000 give three parts. With src.002 removed the join stops at the gap
    // and does not skip on to src.003, so 1000 bytes are committed and both checks fail.
    ASSERT_TRUE(MivFileSplitter(local(path(QStringLiteral("src"))), local(out), 1000).run().error.isNull());
    QFile::remove(out + QStringLiteral("/src.002"));
    MivFileCombiner combiner(local(out + QStringLiteral("/src.001")), local(out));
    const MivFileCombiner::Result result = combiner.run();
    EXPECT_TRUE(result.committed);
    EXPECT_EQ(result.parts, QStringList{QStringLiteral("src.001")});
    EXPECT_EQ(result.errorMessage, QStringLiteral("Created file has wrong CRC !\nCreated file has different size !"));
}

TEST_F(SplitCombine, CancelKeepsWholePartsOnlyAndTheCombineTellsTheShortfall)
{
    const QString out = makeFolder(QStringLiteral("out"));
    const QByteArray bytes = mivtest::randomBytes(5 * MivFileSplitter::kChunkSize, 5);
    writeFile(path(QStringLiteral("src")), bytes);
    MivFileSplitter splitter(local(path(QStringLiteral("src"))), local(out), MivFileSplitter::kChunkSize + 100);
    // The callback says no to the first four questions and yes from the fifth on. The count ties
    // the test to how often the splitter asks, so a change in its polling can move the stop out of
    // the second part.
    std::atomic<int> asked{0};
    // Stops in the middle of the second part.
    splitter.setCancelled([&asked] { return ++asked > 4; });
    const MivFileSplitter::Result result = splitter.run();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.error.isNull());
    ASSERT_EQ(result.parts.size(), 1);
    // A cancelled split still writes the check file, with the size of the whole source. That is
    // what lets a later combine see that parts are missing.
    EXPECT_EQ(entries(out), (QStringList{QStringLiteral("src.001"), QStringLiteral("src.crc")}));
    EXPECT_EQ(readFile(out + QStringLiteral("/src.001")), bytes.left(MivFileSplitter::kChunkSize + 100));
    EXPECT_TRUE(readFile(out + QStringLiteral("/src.crc")).contains("size=" + QByteArray::number(bytes.size())));

    writeFile(out + QStringLiteral("/src"), "an older file");
    {
        // A cancelled combine leaves the file of the result's name alone.
        MivFileCombiner combiner(local(out + QStringLiteral("/src.001")), local(out));
        combiner.setCancelled([] { return true; });
        const MivFileCombiner::Result joined = combiner.run();
        EXPECT_TRUE(joined.cancelled);
        EXPECT_FALSE(joined.committed);
        EXPECT_EQ(readFile(out + QStringLiteral("/src")), QByteArray("an older file"));
    }
    MivFileCombiner combiner(local(out + QStringLiteral("/src.001")), local(out));
    // Only the first part is there, chunk + 100 of 5 * chunk bytes, so neither the digest nor the
    // size can match. This combine is not cancelled and may replace the older file.
    EXPECT_EQ(combiner.run().errorMessage,
              QStringLiteral("Created file has wrong CRC !\nCreated file has different size !"));
}

// Source and parts on a server: the bytes arrive and leave in random
// chunks with transient answers, and still join to the source.
TEST(SplitCombineMemory, BothWaysThroughItemDelegates)
{
    const QByteArray bytes = mivtest::randomBytes(200001, 7);
    auto source = RemoteMemoryFile::create(QStringLiteral("blob"), bytes);
    source->downloadOptions.maxChunk = 30000;
    source->downloadOptions.transientRate = 0.2;
    auto folder = KeepingFolder::create();
    folder->childUploads.maxChunk = 5000;
    folder->childUploads.transientRate = 0.2;
    folder->childDownloads.maxChunk = 7000;
    folder->childDownloads.transientRate = 0.2;
    MivFileSplitter splitter(source, folder, 70000);
    const MivFileSplitter::Result result = splitter.run();
    ASSERT_TRUE(result.error.isNull()) << result.error.description().toStdString();
    ASSERT_EQ(result.parts.size(), 3);
    // 200001 bytes in parts of 70000 give 70000, 70000 and 60001, so the third part starts at
    // offset 140000.
    EXPECT_EQ(folder->held(QStringLiteral("blob.003"))->data(), bytes.mid(140000));
    EXPECT_EQ(result.crcSHA512,
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha512).toHex()));

    MivFileCombiner combiner(folder->held(QStringLiteral("blob.002")), folder);
    const MivFileCombiner::Result from2 = combiner.run();
    EXPECT_TRUE(from2.committed);
    // Starting at part 2 leaves out the first 70000 bytes, yet the result is committed. The check
    // file describes the full source, hence the message. The next combine writes to the same held
    // object and must replace these bytes.
    EXPECT_EQ(folder->held(QStringLiteral("blob"))->data(), bytes.mid(70000));
    EXPECT_FALSE(from2.errorMessage.isEmpty()) << "from part 2 the checks fail";
    MivFileCombiner whole(folder->held(QStringLiteral("blob.crc")), folder);
    const MivFileCombiner::Result all = whole.run();
    EXPECT_EQ(all.errorMessage, QString());
    EXPECT_EQ(folder->held(QStringLiteral("blob"))->data(), bytes);
}

// A writer that fails, refuses or never takes a byte ends the work with an
// error; whole parts before it stay, the part it was writing is dropped.
TEST(SplitCombineMemory, FailingUploadsEndTheWork)
{
    const QByteArray bytes = mivtest::randomBytes(10000, 9);
    struct Case
    {
        const char* label;
        mivtest::MemoryTransferOptions uploads;
    };
    Case fails{"fails", {}};
    // The failure comes after 1500 bytes in steps of at most 500, well inside the first part of
    // 4000. No part is whole by then, so the list of parts must be empty in this case as in the
    // others.
    fails.uploads.failAfter = 1500;
    fails.uploads.maxChunk = 500;
    Case refuses{"refuses", {}};
    refuses.uploads.refuseOpen = true;
    Case stalls{"stalls", {}};
    stalls.uploads.alwaysTransient = true;
    for (const Case& c : {fails, refuses, stalls}) {
        SCOPED_TRACE(c.label);
        // Waiting is measured on this clock, which moves only when an upload gives a transient
        // answer. The stalled case can so run into its time limit without the test waiting in real
        // time.
        mivtest::ScopedTransferClock clock;
        auto source = RemoteMemoryFile::create(QStringLiteral("blob"), bytes);
        auto folder = KeepingFolder::create();
        folder->childUploads = c.uploads;
        // Must follow the line that copies the case's options, since that assignment would
        // overwrite the callback. Children take their copy later, when the splitter asks for them.
        folder->childUploads.onTransient = [&clock] { clock->advance(1); };
        MivFileSplitter splitter(source, folder, 4000);
        const MivFileSplitter::Result result = splitter.run();
        EXPECT_FALSE(result.error.isNull());
        EXPECT_TRUE(result.parts.isEmpty());
        EXPECT_TRUE(result.crcSHA512.isEmpty()) << "no check file after a failure";
        const auto first = folder->held(QStringLiteral("blob.001"));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->data(), QByteArray()) << "nothing committed";
    }
}

TEST_F(SplitCombine, FifoAsSourceOrPartIsRefused)
{
    const QString out = makeFolder(QStringLiteral("out"));
    // The 20 seconds bound how long the pipe could hold up an opener. The test later asks whether
    // that timer had to step in, which tells a prompt refusal from one that came only after
    // waiting.
    mivtest::NamedPipe pipe(path(QStringLiteral("pipe")), std::chrono::seconds(20));
    ASSERT_TRUE(pipe.isValid());
    MivFileSplitter splitter(local(pipe.path()), local(out), 10);
    EXPECT_FALSE(splitter.run().error.isNull());
    // Not even a check file is written for a source that was refused.
    EXPECT_TRUE(entries(out).isEmpty());

    writeFile(out + QStringLiteral("/p.001"), "abc");
    mivtest::NamedPipe part(out + QStringLiteral("/p.002"), std::chrono::seconds(20));
    ASSERT_TRUE(part.isValid());
    MivFileCombiner combiner(local(out + QStringLiteral("/p.001")), local(out));
    const MivFileCombiner::Result result = combiner.run();
    // A part that exists but is no regular file ends the combine with an error. It is not treated
    // like a missing part, which would end the join and commit what was read so far.
    EXPECT_FALSE(result.error.isNull());
    EXPECT_FALSE(result.committed);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/p")));
    EXPECT_FALSE(pipe.releasedByTimer());
    EXPECT_FALSE(part.releasedByTimer());
}

TEST_F(SplitCombine, FullDiskEndsTheSplitWithTheWritersError)
{
    const QString disk = makeFolder(QStringLiteral("disk"));
    mivtest::ScopedTmpfs tmpfs(disk, QStringLiteral("1M"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();
    // The source lies outside the small disk, so only the parts use up its space. Two parts of 400
    // KiB take 800 of the 1024 KiB and the third does not fit.
    writeFile(path(QStringLiteral("big")), mivtest::randomBytes(3 * 1024 * 1024, 11));
    MivFileSplitter splitter(local(path(QStringLiteral("big"))), local(disk), 400 * 1024);
    const MivFileSplitter::Result result = splitter.run();
    ASSERT_FALSE(result.error.isNull());
    EXPECT_EQ(result.error.code(), 640) << result.error.description().toStdString();
    // The whole parts stay; nothing half-written is left.
    EXPECT_GE(result.parts.size(), 1);
    QStringList expected;
    for (const auto& part : result.parts)
        expected << part.name;
    // The list has no check file in it: a split that ends with an error writes none, unlike one
    // that was cancelled.
    EXPECT_EQ(entries(disk), expected);
}

// The window runs the work on the shared queue; after a Cancel its
// completion comes at once, and whenIdle waits for the work's end.
TEST_F(SplitCombine, WindowsRunTheWorkAndReportOnceItEnded)
{
    const QString out = makeFolder(QStringLiteral("out"));
    writeFile(path(QStringLiteral("src")), mivtest::randomBytes(300000, 13));
    std::unique_ptr<MivSplittingWindowController, MivProcessWindowController::Deleter> split(
        new MivSplittingWindowController(local(path(QStringLiteral("src"))), local(out), 100000));
    bool ended = false;
    bool idle = false;
    // whenIdle is called from inside the completion, so idle can turn true only after the window
    // has completed and its work has ended. The test waits for the later of the two before it
    // reads the result.
    split->start([&](int) {
        split->whenIdle([&] { idle = true; });
        ended = true;
    });
    ASSERT_TRUE(mivtest::waitUntil([&] { return idle; }));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(split->hasWork());
    EXPECT_EQ(split->splitResult().parts.size(), 3);

    std::unique_ptr<MivCombiningWindowController, MivProcessWindowController::Deleter> combine(
        new MivCombiningWindowController(local(out + QStringLiteral("/src.002")), local(out)));
    idle = false;
    combine->start([&](int) { combine->whenIdle([&] { idle = true; }); });
    ASSERT_TRUE(mivtest::waitUntil([&] { return idle; }));
    // The combine starts at src.002 and so lacks the first 100000 of 300000 bytes. The window
    // passes on both messages of the combiner as one text.
    EXPECT_EQ(combine->errorMessage(),
              QStringLiteral("Created file has wrong CRC !\nCreated file has different size !"));
}

// After a Cancel the window's completion comes while the work still ends
// its step; whenIdle waits for that end, so a report never comes early.
TEST(SplitCombineWindow, CancelReportsOnlyOnceTheWorkEnded)
{
    // Set on the worker's side and polled by the test, hence atomic. The release flag is an
    // ordinary bool because it is touched only with the mutex held.
    std::atomic<bool> entered{false};
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    auto source = RemoteMemoryFile::create(QStringLiteral("blob"), mivtest::randomBytes(5000, 17));
    auto folder = KeepingFolder::create();
    // One transient answer before the first upload takes any bytes is enough to call the callback
    // below, which stops the work at a known point.
    folder->childUploads.leadingTransients = 1;
    // The first answer of the first part holds the worker until the test
    // has cancelled and looked.
    folder->childUploads.onTransient = [&] {
        std::unique_lock held(lock);
        entered = true;
        mivtest::waitOnCondition(held, released, [&] { return release; });
    };
    std::unique_ptr<MivSplittingWindowController, MivProcessWindowController::Deleter> split(
        new MivSplittingWindowController(source, folder, 1000));
    bool completed = false;
    bool workLeftAtCompletion = false;
    bool idle = false;
    split->start([&](int) {
        completed = true;
        workLeftAtCompletion = split->hasWork();
        split->whenIdle([&] { idle = true; });
    });
    ASSERT_TRUE(mivtest::waitUntil([&] { return entered.load(); }));
    // The window shows once the work outlasts its show delay; Cancel there.
    ASSERT_TRUE(mivtest::waitUntil([&] { return split->isWindowLoaded() && split->window()->isVisible(); }));
    split->cancelAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return completed; }));
    // The worker is still held in the callback here, so completion has come before the end of the
    // work and whenIdle must not have fired yet.
    EXPECT_TRUE(workLeftAtCompletion);
    EXPECT_FALSE(idle);
    {
        // The flag changes under the lock, so the worker cannot miss it between testing the
        // condition and going to sleep. The block ends before the notify, and the woken worker
        // finds the lock free.
        std::lock_guard held(lock);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(mivtest::waitUntil([&] { return idle; }));
    EXPECT_FALSE(split->hasWork());
    // The cut may reach the result as a cancel or as an error, depending on where the work notices
    // it, so either is accepted. What counts is that no part is reported as whole.
    EXPECT_TRUE(split->splitResult().cancelled || split->splitResult().error);
    EXPECT_TRUE(split->splitResult().parts.isEmpty()) << "the part cut short is dropped";
}

} // namespace
