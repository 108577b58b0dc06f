#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "platform/Error.h"
#include "support/RerunAsNobody.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <vector>

// A failed item of a copy: a destination that takes nothing stops the
// operation with one message; a failure of one item asks whether to skip
// it, skip every failing item, or stop.

namespace {

using Ctl = MivOperationsController;

class CountingRefresh : public IMivFileOperationRefreshDelegate
{
public:
    std::atomic<int> stops{0};
    void notifyStart(QObject*) override {}
    void notifyStop(QObject*) override { ++stops; }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
};

class ItemFailures : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
        // Windowless operations ask on the main window.
        MivApplication::setMainWindow(&window);
        makeFolder(path(QStringLiteral("src")));
        makeFolder(path(QStringLiteral("dst")));
    }
    void TearDown() override
    {
        EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        MivApplication::setMainWindow(nullptr);
        MivErrorPresenter::setPresentationHandler(nullptr);
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }

    QList<MivFileDataPtr> files(const QStringList& names)
    {
        QList<MivFileDataPtr> made;
        for (const QString& name : names) {
            write(path(QStringLiteral("src/") + name), name.toUtf8());
            made << item(path(QStringLiteral("src/") + name));
        }
        return made;
    }
    // Copies as the window does without its dialog, and waits for the end.
    bool copy(const QList<MivFileDataPtr>& sources, const QString& destination)
    {
        const int before = refresh->stops.load();
        if (!Ctl::instance().executeOperation(Ctl::Copy, nullptr, sources, item(path(QStringLiteral("src"))),
                                              item(destination), QString(), refresh, nullptr, true, nullptr, nullptr,
                                              Ctl::Overwrite))
            return false;
        if (!mivtest::waitUntil([&] { return refresh->stops.load() > before; }))
            return false;
        // The end's message of what was left out is posted before the stop
        // is told: it is delivered here, not after the test looked.
        QCoreApplication::processEvents();
        return true;
    }
    // Copies with folders merged, as the window does with merging on, and
    // waits for the end. A copy without a window replaces folders whole.
    bool merge(const QList<MivFileDataPtr>& sources, const QString& destination)
    {
        const int before = refresh->stops.load();
        const auto record = Ctl::instance().createOperation(Ctl::Copy, sources, item(path(QStringLiteral("src"))),
                                                            item(destination), refresh, true);
        record->setShowProgress(false);
        record->setMergeFolders(true);
        Ctl::instance().startAsyncOperation(record, Ctl::Overwrite, nullptr, QString(), nullptr);
        if (!mivtest::waitUntil([&] { return refresh->stops.load() > before; }))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    QStringList copied() const
    {
        QStringList names = QDir(path(QStringLiteral("dst"))).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QWidget window;
    std::shared_ptr<CountingRefresh> refresh = std::make_shared<CountingRefresh>();
    std::vector<plat::Error> errors;
};

TEST_F(ItemFailures, ADestinationThatTakesNothingStopsTheOperationWithOneMessage)
{
    const QString readOnly = path(QStringLiteral("ro"));
    mivtest::ScopedTmpfs volume(readOnly, QStringLiteral("1M"));
    if (!volume.mounted())
        GTEST_SKIP() << volume.whyNot();
    ASSERT_EQ(::mount(nullptr, readOnly.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    makeFolder(path(QStringLiteral("src/tree/inner")));
    for (const char* name : {"src/tree/a", "src/tree/b", "src/tree/inner/c"})
        write(path(QString::fromLatin1(name)), "x");
    mivtest::PresetAlertResponder user;  // nothing is asked

    struct Case
    {
        const char* what;
        QList<MivFileDataPtr> sources;
    };
    const Case cases[] = {
        {"three files", files({QStringLiteral("1.txt"), QStringLiteral("2.txt"), QStringLiteral("3.txt")})},
        {"a folder and a file", {item(path(QStringLiteral("src/tree"))), item(path(QStringLiteral("src/1.txt")))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        ASSERT_TRUE(copy(c.sources, readOnly));
        ASSERT_EQ(errors.size(), 1u);
        const QString text = errors.front().localizedDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("read-only file system"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("stopped"))) << text.toStdString();
        EXPECT_TRUE(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    EXPECT_TRUE(user.seen().empty());
    ASSERT_EQ(::mount(nullptr, readOnly.toLocal8Bit().constData(), nullptr, MS_REMOUNT, nullptr), 0);
}

TEST_F(ItemFailures, AFailedItemAsksToSkipItSkipAllOrStop)
{
    struct Case
    {
        const char* what;
        QStringList answers;  // button titles, in order
        QStringList copied;
        int asked;
    };
    const Case cases[] = {
        {"skip goes on with the next item", {QStringLiteral("Skip"), QStringLiteral("Skip")}, {"a", "d"}, 2},
        {"skip all asks no more", {QStringLiteral("Skip All")}, {"a", "d"}, 1},
        {"stop ends the operation", {QStringLiteral("Stop")}, {"a"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path(QStringLiteral("dst"))).removeRecursively();
        makeFolder(path(QStringLiteral("dst")));
        errors.clear();
        // The second and third sources hold the destination: each fails
        // alone, as a folder copied into itself.
        QList<MivFileDataPtr> sources = files({QStringLiteral("a"), QStringLiteral("d")});
        sources.insert(1, item(path(QStringLiteral("dst"))));
        sources.insert(2, item(m_dir.path()));
        mivtest::PresetAlertResponder user;
        for (const QString& answer : c.answers)
            user.pressButtonTitled(answer);
        ASSERT_TRUE(copy(sources, path(QStringLiteral("dst"))));
        EXPECT_EQ(copied(), c.copied);
        ASSERT_EQ(int(user.seen().size()), c.asked);
        EXPECT_EQ(user.seen().front().buttons,
                  QStringList({QStringLiteral("Skip"), QStringLiteral("Skip All"), QStringLiteral("Stop")}));
        const QString question = user.seen().front().texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(question.contains(QStringLiteral("into itself"))) << question.toStdString();
        EXPECT_EQ(user.unused(), 0);
        // What was skipped is named once, at the end; a stop names nothing.
        if (c.copied.size() == 1) {
            EXPECT_TRUE(errors.empty()) << errors.front().description().toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        const QString text = errors.front().localizedDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("2 entries were left out"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("“dst”"))) << text.toStdString();
    }
}

// A folder this user may not write in takes none of the items, whether the
// copy runs as one operation or, sent to the background, as one operation
// per item side by side: one message stops every part of it and names what
// was not done.
TEST_F(ItemFailures, ACommandOntoAFolderThatRefusesThisUserStopsWithOneMessageNamingWhatWasNotDone)
{
    if (::getuid() == 0) {
        // Root writes anywhere: the case runs as nobody.
        const mivtest::RerunResult rerun = mivtest::rerunAsNobody(mivtest::currentTestName());
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    const QString closed = path(QStringLiteral("closed"));
    makeFolder(closed);
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));
    QStringList names;
    QList<MivFileDataPtr> sources;
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("folder%1").arg(i);
        makeFolder(path(QStringLiteral("src/") + name));
        write(path(QStringLiteral("src/%1/inside.txt").arg(name)), "x");
        names << name;
        sources << item(path(QStringLiteral("src/") + name));
    }

    struct Case
    {
        const char* name;
        bool background;
        bool queued; // two at a time, the rest waiting
    };
    const Case cases[] = {
        {"one operation", false, false},
        {"in the background, all at once", true, false},
        {"in the background, two at a time", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        const auto context = MivContext::context();
        context->setDoInBackground(c.background);
        context->setQueueFileOperations(c.queued);
        context->setMaxSimultaneousTransfers(2);
        mivtest::PresetAlertResponder user; // nothing is asked
        // The window's way: a background copy with a window asks nothing
        // first and runs one operation per source.
        ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Copy, c.background ? &window : nullptr, sources,
                                                     item(path(QStringLiteral("src"))), item(closed), QString(),
                                                     refresh, nullptr, true, nullptr, nullptr, Ctl::Overwrite));
        ASSERT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        // Parts that failed beside the first say nothing more, later too.
        QTest::qWait(100);

        EXPECT_EQ(errors.size(), 1u);
        if (errors.empty())
            continue;
        const QString text = errors.front().localizedDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("permission denied"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The operation stopped"))) << text.toStdString();
        const qsizetype notDone = text.indexOf(QStringLiteral("Not done: "));
        EXPECT_GE(notDone, 0) << text.toStdString();
        for (const QString& name : names) {
            EXPECT_TRUE(notDone >= 0 && text.mid(notDone).contains(QStringLiteral("“%1”").arg(name)))
                << text.toStdString();
        }
        EXPECT_TRUE(user.seen().empty());
        EXPECT_TRUE(QDir(closed).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

// Rows of names below a folder, "sub/name" for deeper ones, sorted.
QStringList treeBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size() + 1);
    names.sort();
    return names;
}

// Six folders, four of them holding a file this user may not read among
// readable ones, copied in one operation or sent to the background as one
// operation per folder: Skip (asked for each) and Skip All (asked once)
// leave out that file alone, every folder is made with the rest of its
// files, and the end names what was skipped in one message. Stop leaves
// out the folder it stopped in, and what follows it.
TEST_F(ItemFailures, SkippingAnUnreadableFileLeavesOutThatFileAloneAndTheEndNamesIt)
{
    if (::getuid() == 0) {
        // Root reads anything: the case runs as nobody.
        const mivtest::RerunResult rerun = mivtest::rerunAsNobody(mivtest::currentTestName());
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    QList<MivFileDataPtr> sources;
    QStringList whole;  // what each copied folder holds
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("folder%1").arg(i);
        makeFolder(path(QStringLiteral("src/%1/sub").arg(name)));
        write(path(QStringLiteral("src/%1/a.txt").arg(name)), "a");
        write(path(QStringLiteral("src/%1/sub/deep.txt").arg(name)), "deep");
        sources << item(path(QStringLiteral("src/") + name));
        whole << name << name + QStringLiteral("/a.txt") << name + QStringLiteral("/sub")
              << name + QStringLiteral("/sub/deep.txt");
        if (i == 1 || i == 4)
            continue;
        // Between the readable ones in name order.
        const QString secret = path(QStringLiteral("src/%1/m-secret.txt").arg(name));
        write(secret, "secret");
        ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::Permissions()));
    }
    whole.sort();

    struct Case
    {
        const char* name;
        bool background;
        QStringList answers;
        int asked;
        // What the target holds afterwards; the left-out message.
        QStringList copied;
        bool told;
    };
    const QStringList folder1 = whole.mid(0, 4);
    const Case cases[] = {
        {"one operation, Skip each", false, {"Skip", "Skip", "Skip", "Skip"}, 4, whole, true},
        {"one operation, Skip All", false, {"Skip All"}, 1, whole, true},
        {"in the background, Skip All", true, {"Skip All"}, 1, whole, true},
        {"one operation, Stop", false, {"Stop"}, 1, folder1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("dst"))).removeRecursively();
        makeFolder(path(QStringLiteral("dst")));
        errors.clear();
        MivContext::context()->setDoInBackground(c.background);
        mivtest::PresetAlertResponder user;
        for (const QString& answer : c.answers)
            user.pressButtonTitled(answer);
        ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Copy, c.background ? &window : nullptr, sources,
                                                     item(path(QStringLiteral("src"))),
                                                     item(path(QStringLiteral("dst"))), QString(), refresh, nullptr,
                                                     true, nullptr, nullptr, Ctl::Overwrite));
        ASSERT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        QTest::qWait(100);

        EXPECT_EQ(treeBelow(path(QStringLiteral("dst"))), c.copied);
        EXPECT_EQ(int(user.seen().size()), c.asked);
        EXPECT_EQ(user.unused(), 0);
        for (const auto& seen : user.seen()) {
            const QString question = seen.texts.join(QLatin1Char('\n'));
            EXPECT_TRUE(question.contains(QStringLiteral("m-secret.txt"))) << question.toStdString();
        }
        if (!c.told) {
            EXPECT_TRUE(errors.empty()) << errors.front().localizedDescription().toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        const QString text = errors.front().localizedDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("4 entries were left out"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("skipped after they failed"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("m-secret.txt"))) << text.toStdString();
    }
}

// A merge into a folder one of whose subfolders this user may not write
// (0555): that folder's failure is asked about once, not for each entry
// meant for it, and the merge goes on with the folders after it as the
// answer says; the end names the folder left out. Stop merges no more.
TEST_F(ItemFailures, AMergeGoesOnPastAFolderItMayNotWriteAndNamesIt)
{
    if (::getuid() == 0) {
        // Root writes anywhere: the case runs as nobody.
        const mivtest::RerunResult rerun = mivtest::rerunAsNobody(mivtest::currentTestName());
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    for (const char* name : {"src/M/a/x", "src/M/ro/y1", "src/M/ro/y2", "src/M/z/w"}) {
        makeFolder(QFileInfo(path(QString::fromLatin1(name))).path());
        write(path(QString::fromLatin1(name)), name);
    }
    const QString readOnly = path(QStringLiteral("dst/M/ro"));
    const auto prepare = [&] {
        if (QFileInfo::exists(readOnly))
            QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(path(QStringLiteral("dst"))).removeRecursively();
        for (const char* name : {"dst/M/a", "dst/M/ro", "dst/M/z"})
            makeFolder(path(QString::fromLatin1(name)));
        write(path(QStringLiteral("dst/M/ro/kept")), "kept");
        ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                        | QFileDevice::ReadOther | QFileDevice::ExeOther));
    };
    const QStringList merged = {"M", "M/a", "M/a/x", "M/ro", "M/ro/kept", "M/z", "M/z/w"};
    struct Case
    {
        const char* answer;
        QStringList after;
        bool told;
    };
    const Case cases[] = {
        {"Skip", merged, true},
        {"Skip All", merged, true},
        {"Stop", {"M", "M/a", "M/a/x", "M/ro", "M/ro/kept", "M/z"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        prepare();
        errors.clear();
        mivtest::PresetAlertResponder user;
        user.pressButtonTitled(QString::fromLatin1(c.answer));
        ASSERT_TRUE(merge({item(path(QStringLiteral("src/M")))}, path(QStringLiteral("dst"))));
        ASSERT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));

        EXPECT_EQ(treeBelow(path(QStringLiteral("dst"))), c.after);
        ASSERT_EQ(user.seen().size(), 1u);
        const QString question = user.seen().front().texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(question.contains(QStringLiteral("permission denied"))) << question.toStdString();
        if (!c.told) {
            EXPECT_TRUE(errors.empty()) << errors.front().localizedDescription().toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        const QString text = errors.front().localizedDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("1 entry was left out"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("“%1”").arg(readOnly))) << text.toStdString();
    }
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
