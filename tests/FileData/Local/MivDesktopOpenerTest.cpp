#include "FileData/Local/LocalTestFolder.h"

#include "FileData/Local/MivDesktopOpener.h"
#include "FileData/MivErrorPresenter.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Stands in for xdg-open: writes the path it was given into a file beside
// it, then ends with the status the test chose (xdg-open's own statuses).
// No real handler may start from a test.
class MivDesktopOpenerTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            // Told under the lock: the test may end, and the fixture go,
            // as soon as the waiter sees the alert.
            std::lock_guard lock(m_lock);
            m_presented.push_back(error);
            m_changed.notify_all();
        });
    }
    void TearDown() override
    {
        MivDesktopOpener::setProgram(QString());
        MivErrorPresenter::setPresentationHandler({});
        LocalFolderTest::TearDown();
    }

    void useOpenerEndingWith(const QByteArray& ending)
    {
        // A new script each time: one may still run while the next is made.
        const QString script = path(QStringLiteral("xdg-open-%1").arg(++m_scripts));
        write(script, "#!/bin/sh\nprintf %s \"$1\" > \"$(dirname \"$0\")/asked\"\n" + ending + "\n");
        ASSERT_EQ(::chmod(plat::Path::toNative(script).constData(), 0755), 0);
        MivDesktopOpener::setProgram(script);
    }
    QByteArray asked() const
    {
        QFile file(path(QStringLiteral("asked")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every opener started so far has ended and been watched to its end.
    bool waitForAlerts(size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_presented.size() >= count; });
    }
    std::vector<plat::Error> presented()
    {
        std::lock_guard lock(m_lock);
        return m_presented;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<plat::Error> m_presented;
    int m_scripts = 0;
};

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(MivDesktopOpenerTest, AFailedOpeningIsToldWithItsReason)
{
    const QString file = path(QByteArray("caf\xE9.zzqq"));
    write(file, "x");
    struct Case
    {
        const char* ending;
        const char* reasonHolds;
    };
    const Case cases[] = {
        {"exit 3", "No application is set to open files of this type."},
        {"exit 4", "could not open it"},
        {"exit 2", "does not exist"},
        {"exit 9", "status 9"},
        {"kill -KILL $$", "signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        const size_t before = presented().size();
        useOpenerEndingWith(c.ending);
        EXPECT_TRUE(MivDesktopOpener::open(file));
        ASSERT_TRUE(waitForAlerts(before + 1));
        const plat::Error error = presented().back();
        EXPECT_EQ(error.domain(), QLatin1String(MivFileOperationErrorDomain));
        const QString text = error.localizedDescription();
        EXPECT_TRUE(text.startsWith(QStringLiteral("The file \u201Ccaf"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.reasonHolds))) << text.toStdString();
        // The opener got the kernel's bytes of the name.
        EXPECT_EQ(asked(), plat::Path::toNative(file));
    }
}

TEST_F(MivDesktopOpenerTest, AMissingOpenerIsTold)
{
    const QString file = path(QStringLiteral("a.txt"));
    write(file, "x");
    MivDesktopOpener::setProgram(path(QStringLiteral("no-xdg-open")));
    EXPECT_FALSE(MivDesktopOpener::open(file));
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_TRUE(presented().front().localizedDescription().contains(QStringLiteral("No such file or directory")))
        << presented().front().localizedDescription().toStdString();
}

// Opening through the item: a file is handed to the opener, a folder is
// entered; success tells nothing.
TEST_F(MivDesktopOpenerTest, AnItemOpensThroughTheDesktop)
{
    const QString file = path(QStringLiteral("b.txt"));
    write(file, "x");
    makeFolder(path(QStringLiteral("folder")));
    useOpenerEndingWith("exit 0");

    EXPECT_FALSE(MivLocalFileData::createWithPath<MivLocalFileData>(path(QStringLiteral("folder")))->doOpen());
    EXPECT_TRUE(MivLocalFileData::createWithPath<MivLocalFileData>(file)->doOpen());
    ASSERT_TRUE(eventually([&] { return asked() == plat::Path::toNative(file); }));

    // The exit of a successful opener is seen (watched) and tells nothing;
    // a failing one afterwards is the only alert.
    useOpenerEndingWith("exit 3");
    EXPECT_TRUE(MivLocalFileData::createWithPath<MivLocalFileData>(file)->doOpen());
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(presented().size(), 1u);
}

} // namespace
