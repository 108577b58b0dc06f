#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "platform/Error.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/mount.h>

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
        return mivtest::waitUntil([&] { return refresh->stops.load() > before; });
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
        EXPECT_TRUE(errors.empty()) << errors.front().description().toStdString();
    }
}

} // namespace
