#include "app/archives/ArchiveOperationsTest.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "platform/Umask.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QProcess>

#include <sys/stat.h>

namespace {

// The windowless unpack (what the settings import and the probe use), on
// archives bsdtar makes from a tree with chosen modes.
class WindowlessUnpackTest : public archivetest::ArchiveOperationsTest
{
protected:
    void SetUp() override
    {
        ArchiveOperationsTest::SetUp();
        recordShownErrors();
    }
    void chmod(const char* relative, mode_t mode)
    {
        ASSERT_EQ(::chmod(plat::Path::toNative(path(QString::fromLatin1(relative))).constData(), mode), 0) << relative;
    }
    mode_t modeOf(const QString& at)
    {
        struct stat info
        {};
        return plat::Path::lstat(at, &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
    }

};

} // namespace

// Each entry keeps its mode under the umask, as the window's unpack gives
// it: a 0700 folder stays closed to others, a script stays runnable, a
// read-only file stays read-only; set-id and sticky bits never come out.
// For a zip (copied out entry by entry) and for a tar.gz whose top name is
// taken (so copied entry by entry too rather than by the archive library).
TEST_F(WindowlessUnpackTest, EntriesKeepTheirModesUnderTheUmask)
{
    makeFolder(path(QStringLiteral("src/top/private")));
    write(path(QStringLiteral("src/top/private/key.txt")), "key");
    write(path(QStringLiteral("src/top/run.sh")), "#!/bin/sh\n");
    write(path(QStringLiteral("src/top/open.txt")), "open");
    write(path(QStringLiteral("src/top/readonly.txt")), "ro");
    write(path(QStringLiteral("src/top/suid")), "s");
    chmod("src/top/private", 0700);
    chmod("src/top/private/key.txt", 0600);
    chmod("src/top/run.sh", 0755);
    chmod("src/top/open.txt", 0777);
    chmod("src/top/readonly.txt", 0444);
    chmod("src/top/suid", 06755);
    const mode_t mask = plat::currentUmask();
    const struct
    {
        const char* name;
        mode_t mode;
    } expected[] = {
        {"top/private", 0700},  {"top/private/key.txt", 0600}, {"top/run.sh", 0755},
        {"top/open.txt", 0777}, {"top/readonly.txt", 0444},    {"top/suid", 0755},
    };

    for (const char* format : {"zip", "tar.gz"}) {
        SCOPED_TRACE(format);
        const QString archive = path(QStringLiteral("t.") + QLatin1String(format));
        QProcess bsdtar;
        bsdtar.setWorkingDirectory(path(QStringLiteral("src")));
        bsdtar.start(QStringLiteral("bsdtar"),
                     {QStringLiteral("-a"), QStringLiteral("-cf"), archive, QStringLiteral("top")});
        ASSERT_TRUE(bsdtar.waitForFinished(60000));
        ASSERT_EQ(bsdtar.exitCode(), 0) << bsdtar.readAllStandardError().toStdString();
        const QString dest = QStringLiteral("out-") + QLatin1String(format);
        makeFolder(path(dest));
        if (QLatin1String(format) == QLatin1String("tar.gz"))
            makeFolder(path(dest + QStringLiteral("/top")));
        const MivFileDataPtr top =
            mivtest::onWorker([&] { return MivFileManager::decompressFile(item(archive), item(path(dest))); });
        ASSERT_NE(top, nullptr);
        for (const auto& entry : expected) {
            EXPECT_EQ(modeOf(path(dest + QLatin1Char('/') + QLatin1String(entry.name))), entry.mode & ~mask)
                << entry.name;
        }
    }
}

// A gzip or bzip2 file holding a tar is a tar stream whatever its name: it
// unpacks to the tar's entries, never to one file holding the tar.
TEST_F(WindowlessUnpackTest, ACompressedTarUnpacksToItsEntries)
{
    makeFolder(path(QStringLiteral("src/top")));
    write(path(QStringLiteral("src/top/a.txt")), "alpha");
    write(path(QStringLiteral("src/top/b.txt")), "beta");
    for (const char* name : {"p.gz", "p.bz2"}) {
        SCOPED_TRACE(name);
        const QString archive = path(QLatin1String(name));
        QProcess bsdtar;
        bsdtar.setWorkingDirectory(path(QStringLiteral("src")));
        bsdtar.start(
            QStringLiteral("bsdtar"),
            {QLatin1String(name).endsWith(QLatin1String(".gz")) ? QStringLiteral("-czf") : QStringLiteral("-cjf"),
             archive, QStringLiteral("top")});
        ASSERT_TRUE(bsdtar.waitForFinished(60000));
        ASSERT_EQ(bsdtar.exitCode(), 0) << bsdtar.readAllStandardError().toStdString();
        const QString dest = QStringLiteral("out-") + QLatin1String(name);
        makeFolder(path(dest));
        const MivFileDataPtr top =
            mivtest::onWorker([&] { return MivFileManager::decompressFile(item(archive), item(path(dest))); });
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->name(), QStringLiteral("top"));
        EXPECT_EQ(QDir(path(dest)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"top"});
        EXPECT_EQ(QDir(path(dest + QStringLiteral("/top"))).entryList(QDir::Files), (QStringList{"a.txt", "b.txt"}));
    }
}
