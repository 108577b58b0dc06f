#include "app/search/MivSearchWindowController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "support/NamedPipe.h"
#include "support/RerunAsNobody.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using mivtest::waitUntil;

class SearchEngine : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    void write(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void link(const QString& target, const QString& relative)
    {
        ASSERT_EQ(::symlink(plat::Path::toNative(target).constData(), plat::Path::toNative(path(relative)).constData()),
                  0);
    }

    MivSearchCriteria criteria(const char* pattern = "*") const
    {
        MivSearchCriteria c;
        c.startPath = m_dir.path();
        c.pattern = QString::fromUtf8(pattern);
        return c;
    }

    // Runs a search to its end; the found paths relative to the folder, in
    // final order, and every group as "GROUP text" followed by its members.
    QStringList search(MivSearchWindowController& controller, const MivSearchCriteria& c)
    {
        QSignalSpy finished(&controller, &MivSearchWindowController::searchFinished);
        EXPECT_TRUE(controller.doSearch(c));
        EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        QStringList found;
        for (const MivSearchRecord& record : controller.results()) {
            if (record.isGroup()) {
                found.append(QStringLiteral("GROUP ") + record.displayInfo);
                for (const MivSearchRecord& member : record.childrenData)
                    found.append(QStringLiteral("  ") + relative(member.pathKey));
            } else {
                found.append(relative(record.pathKey) + (record.fileDir ? QStringLiteral("/") : QString()));
            }
        }
        return found;
    }

    QStringList search(const MivSearchCriteria& c)
    {
        MivSearchWindowController controller;
        return search(controller, c);
    }

    QString relative(const QString& full) const { return full.mid(m_dir.path().size() + 1); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SearchEngine, NamesDepthExclusionsAndLinks)
{
    write(QStringLiteral("a.txt"), "alpha");
    write(QStringLiteral("sub/b.txt"), "beta");
    write(QStringLiteral("sub/deeper/c.txt"), "gamma");
    write(QStringLiteral("Build/d.txt"), "delta");
    write(QStringLiteral("sub/main.O"), "obj");
    link(path(QStringLiteral("sub")), QStringLiteral("to-sub"));
    link(m_dir.path(), QStringLiteral("sub/loop"));

    MivSearchCriteria all = criteria("");
    all.exclusions = {MivSearchExclusionItem({QStringLiteral("build"), QStringLiteral("*.o")})};
    MivSearchWindowController controller;
    QSignalSpy added(&controller, &MivSearchWindowController::resultsAdded);
    // Links to folders are reported as folders and never entered, so the
    // loop back to the top ends; the excluded folder is not entered.
    EXPECT_EQ(search(controller, all),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/"), QStringLiteral("sub/b.txt"),
                           QStringLiteral("sub/deeper/"), QStringLiteral("sub/deeper/c.txt"),
                           QStringLiteral("sub/loop/"), QStringLiteral("to-sub/")}));
    EXPECT_EQ(controller.progressText(), QStringLiteral("[3 files and 4 directories found]"));
    qsizetype streamed = 0;
    for (const auto& signal : added)
        streamed += signal.at(1).value<qsizetype>();
    EXPECT_EQ(streamed, controller.results().size());

    struct Case
    {
        const char* pattern;
        quint64 depth;
        QStringList found;
    };
    const Case cases[] = {
        {"*.txt", 1, {QStringLiteral("a.txt")}},
        {"*.txt", 2, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}},
        {"*.txt", 0, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"), QStringLiteral("sub/deeper/c.txt")}},
        // The default pattern asks for a dot: no folder is found by it.
        {"*.*", 0, {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"), QStringLiteral("sub/deeper/c.txt")}},
        {"deep", 0, {QStringLiteral("sub/deeper/")}},
    };
    for (const Case& c : cases) {
        MivSearchCriteria named = criteria(c.pattern);
        named.depth = c.depth;
        named.exclusions = all.exclusions;
        EXPECT_EQ(search(named), c.found) << c.pattern << " depth " << c.depth;
    }
}

TEST_F(SearchEngine, ContentsSkipFoldersAndNeverOpenPipesOrDevices)
{
    write(QStringLiteral("hit.txt"), QByteArray(40000, 'x') + "Needle" + QByteArray(100, 'y'));
    write(QStringLiteral("miss.txt"), "nothing here");
    write(QStringLiteral("dir/also.txt"), "a needle too");
    mivtest::NamedPipe pipe(path(QStringLiteral("pipe")));
    ASSERT_TRUE(pipe.isValid());
    link(QStringLiteral("/dev/zero"), QStringLiteral("zero"));

    MivSearchCriteria contents = criteria("");
    contents.textToFindCheck = true;
    contents.textToFind = QStringLiteral("needle");
    EXPECT_EQ(search(contents), (QStringList{QStringLiteral("dir/also.txt"), QStringLiteral("hit.txt")}));

    // What cannot be read counts as not holding the text; folders are
    // still not reported.
    contents.notContains = true;
    EXPECT_EQ(search(contents),
              (QStringList{QStringLiteral("miss.txt"), QStringLiteral("pipe"), QStringLiteral("zero")}));
    EXPECT_FALSE(pipe.releasedByTimer()) << "the search waited on the pipe";
}

// Many files are read at once: the files found, with the text or without
// it, are exactly those that hold it, however the folders and the groups of
// files read together fall, and a text across the border of two read
// blocks is still seen.
TEST_F(SearchEngine, ContentsOfManyFilesReadTogetherFindExactlyTheFilesThatHoldTheText)
{
    QStringList holding;
    QStringList without;
    for (int i = 0; i < 700; ++i) {
        // Uneven folders: one holds more files than are read together.
        const QString name = QStringLiteral("d%1/f%2.txt").arg(i < 400 ? 0 : i % 5).arg(i);
        QByteArray bytes = QByteArray(i * 37 % 3000, 'x');
        if (i % 7 == 0) {
            bytes += i % 2 ? "NEEDLE" : "needle";
            holding.append(name);
        } else {
            bytes += "needl";
            without.append(name);
        }
        write(name, bytes + QByteArray(i % 11, 'y'));
    }
    // "needle" across the border of the first two 256 KiB blocks.
    write(QStringLiteral("big.txt"), QByteArray(256 * 1024 - 3, 'z') + "needle" + QByteArray(1000, 'z'));
    holding.append(QStringLiteral("big.txt"));
    holding.sort();
    without.sort();

    MivSearchCriteria contents = criteria("");
    contents.textToFindCheck = true;
    contents.textToFind = QStringLiteral("needle");
    EXPECT_EQ(search(contents), holding);
    contents.notContains = true;
    EXPECT_EQ(search(contents), without);
}

TEST_F(SearchEngine, DuplicatesByNameSizeAndContents)
{
    write(QStringLiteral("one/same.txt"), "AAAA");
    write(QStringLiteral("two/same.txt"), "BBBB");
    write(QStringLiteral("three/same.txt"), "BBBB");
    write(QStringLiteral("unique.txt"), "zz");

    MivSearchCriteria byName = criteria("");
    byName.options.checkDuplicates = true;
    byName.options.dupNameState = true;
    MivSearchWindowController controller;
    EXPECT_EQ(search(controller, byName).value(0), QStringLiteral("GROUP same.txt [3]"));
    ASSERT_EQ(controller.results().size(), 1);
    EXPECT_EQ(controller.results().first().childrenData.size(), 3);
    EXPECT_EQ(controller.progressText(), QStringLiteral("[1 duplicates and 3 files found]"));
    // Members show their folder when names are compared.
    for (const MivSearchRecord& member : controller.results().first().childrenData)
        EXPECT_EQ(member.displayInfo + u'/' + QStringLiteral("same.txt"), member.pathKey);

    // Two files equal to each other but not to the first of their key are
    // grouped; the first stays alone and is not shown.
    MivSearchCriteria byContents = byName;
    byContents.options.dupSizeState = true;
    byContents.options.dupContentsState = true;
    const QStringList found = search(byContents);
    ASSERT_EQ(found.size(), 3) << found.join(u'|').toStdString();
    EXPECT_EQ(found.at(0), QStringLiteral("GROUP same.txt (4 bytes) [2]"));
    EXPECT_EQ(QStringList(found.mid(1)).join(u'|').count(QStringLiteral("one/")), 0);

    // Size alone: equal sizes whatever the names; groups sorted descending.
    write(QStringLiteral("other.bin"), "zz");
    MivSearchCriteria bySize = criteria("");
    bySize.options.checkDuplicates = true;
    bySize.options.dupSizeState = true;
    const QStringList sized = search(bySize);
    ASSERT_EQ(sized.size(), 7) << sized.join(u'|').toStdString();
    EXPECT_EQ(sized.at(0), QStringLiteral("GROUP 4 bytes [3]"));
    EXPECT_EQ(sized.at(4), QStringLiteral("GROUP 2 bytes [2]"));
}

TEST_F(SearchEngine, StopReportsWhatWasFoundWithTheStatusLine)
{
    for (int i = 0; i < 200; ++i)
        write(QStringLiteral("d%1/f%2.txt").arg(i % 20).arg(i), "x");
    // A terabyte of holes to read for the text: the search is still running
    // when asked for another, however fast the machine.
    {
        QFile huge(path(QStringLiteral("huge.bin")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(1) << 40)) << huge.errorString().toStdString();
    }
    MivSearchCriteria reading = criteria("");
    reading.textToFindCheck = true;
    reading.textToFind = QStringLiteral("needle");
    MivSearchWindowController controller;
    QSignalSpy finished(&controller, &MivSearchWindowController::searchFinished);
    ASSERT_TRUE(controller.doSearch(reading));
    EXPECT_FALSE(controller.doSearch(criteria(""))) << "one search at a time";
    controller.doStop();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(controller.isNotDone());
    EXPECT_EQ(controller.filesCount() + controller.dirsCount(), controller.results().size());
    EXPECT_EQ(
        controller.progressText(),
        QStringLiteral("[%1 files and %2 directories found]").arg(controller.filesCount()).arg(controller.dirsCount()));
    // A new search may start at once and runs to its end.
    EXPECT_EQ(search(controller, criteria("*.txt")).size(), 200);
}

TEST_F(SearchEngine, UnreadableFoldersAndFilesAreSkippedQuietly)
{
    if (::getuid() == 0) {
        const mivtest::RerunResult rerun =
            mivtest::rerunAsNobody(QStringLiteral("SearchEngine.UnreadableFoldersAndFilesAreSkippedQuietly"));
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    write(QStringLiteral("open/seen.txt"), "needle");
    write(QStringLiteral("closed/hidden.txt"), "needle");
    write(QStringLiteral("locked.txt"), "needle");
    ASSERT_EQ(::chmod(plat::Path::toNative(path(QStringLiteral("closed"))).constData(), 0), 0);
    ASSERT_EQ(::chmod(plat::Path::toNative(path(QStringLiteral("locked.txt"))).constData(), 0), 0);
    MivSearchCriteria contents = criteria("*.txt");
    contents.textToFindCheck = true;
    contents.textToFind = QStringLiteral("needle");
    EXPECT_EQ(search(contents), QStringList{QStringLiteral("open/seen.txt")});
    ::chmod(plat::Path::toNative(path(QStringLiteral("closed"))).constData(), 0700);
}

// The walk into archives tells the user nothing: archives that cannot be
// opened or read (a broken zip, a cut tar.gz, a 7z of garbage) are passed
// over with a log line, never an alert each, and the readable ones are
// searched.
TEST_F(SearchEngine, ArchivesThatCannotBeReadArePassedOverQuietly)
{
    write(QStringLiteral("in/needle.txt"), "inside");
    QProcess bsdtar;
    bsdtar.setWorkingDirectory(path(QStringLiteral("in")));
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                                            path(QStringLiteral("good.zip")), QStringLiteral("needle.txt")});
    ASSERT_TRUE(bsdtar.waitForFinished(60000));
    ASSERT_EQ(bsdtar.exitCode(), 0);
    write(QStringLiteral("bad.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(300, 'x'));
    write(QStringLiteral("cut.tar.gz"), QByteArray::fromHex("1f8b0800000000000003") + QByteArray(40, '\x7f'));
    write(QStringLiteral("bad.7z"), QByteArray::fromHex("377abcaf271c0004") + QByteArray(200, 'z'));

    QList<plat::Error> shown;
    plat::Mutex shownLock;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) {
        plat::MutexLock lock(shownLock);
        shown.append(error);
    });
    MivSearchCriteria named = criteria("needle*");
    named.options.searchInArchives = true;
    MivSearchWindowController controller;
    const QStringList found = search(controller, named);
    // Whatever the walk posted to the GUI thread has run by now.
    bool turned = false;
    MivExec::runAsyncOnMainThread([&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    MivErrorPresenter::setPresentationHandler({});
    EXPECT_TRUE(std::any_of(found.cbegin(), found.cend(), [](const QString& each) {
        return each.endsWith(QLatin1String("good.zip!/needle.txt"));
    })) << found.join(u' ').toStdString();
    plat::MutexLock lock(shownLock);
    EXPECT_TRUE(shown.isEmpty()) << shown.value(0).description().toStdString();
}
