#pragma once

#include "FileData/Local/MivSystemRoots.h"
#include "FileData/MivFileUtils.h"
#include "platform/Path.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace systemtest {

// A recorded machine: the mount table, sysfs and udev's database of
// fixtures/volumes copied into a private folder, with the user's name and id
// and a GVfs mount folder (holding real share folders) filled in; another
// user's GVfs mount is in the table too. The volume list
// and the disk manager read it while the object lives.
class RecordedSystem
{
public:
    static inline const QStringList kGvfsShares{
        QStringLiteral("smb-share:domain=WORKGROUP,server=127.0.0.1,share=pub%20lic,user=bob"),
        QStringLiteral("sftp:host=example.org,user=carol"),
    };

    // `overlay` names a fixture folder whose files replace the recorded
    // machine's: "chroot" is the same machine seen from inside a chroot,
    // whose "/" is no mount point. "@ROOTDEV@" in a mount table stands for
    // the device of the running system's "/", the one file system a test
    // cannot record.
    explicit RecordedSystem(const char* overlay = nullptr)
    {
        EXPECT_TRUE(m_dir.isValid());
        copyFixture(mivtest::fixturesPath(QStringLiteral("volumes")));
        if (overlay)
            copyFixture(mivtest::fixturesPath(QLatin1String(overlay)));
        QDir().mkpath(gvfsFolder());
        for (const QString& share : kGvfsShares)
            QDir().mkpath(gvfsFolder() + QLatin1Char('/') + share);
        QFile table(root() + QStringLiteral("/proc/self/mountinfo"));
        EXPECT_TRUE(table.open(QIODevice::ReadOnly));
        QByteArray text = table.readAll();
        table.close();
        text.replace("@USER@", userName().toUtf8()).replace("@GVFS@", gvfsFolder().toUtf8()).replace("@UID@", QByteArray::number(::geteuid()));
        text.replace("@ROOTDEV@", deviceText(rootDevice()));
        EXPECT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(text);
        table.close();

        m_saved = MivSystemRoots::current();
        MivSystemRoots roots;
        roots.procRoot = root() + QStringLiteral("/proc");
        roots.sysRoot = root() + QStringLiteral("/sys");
        roots.udevDataRoot = root() + QStringLiteral("/run/udev/data");
        MivSystemRoots::setCurrent(roots);
        MivFileUtils::resetVolumesForTesting();
    }
    ~RecordedSystem()
    {
        MivSystemRoots::setCurrent(m_saved);
        MivFileUtils::resetVolumesForTesting();
    }
    RecordedSystem(const RecordedSystem&) = delete;
    RecordedSystem& operator=(const RecordedSystem&) = delete;

    QString root() const { return m_dir.path(); }

    // The device of the running system's "/".
    static dev_t rootDevice()
    {
        struct stat info = {};
        EXPECT_EQ(::stat("/", &info), 0);
        return info.st_dev;
    }
    // The device a path's file system reports; 0 when it cannot be stat'ed.
    static dev_t deviceOf(const QString& path)
    {
        struct stat info = {};
        return ::stat(plat::Path::toNative(path).constData(), &info) == 0 ? info.st_dev : 0;
    }
    static QByteArray deviceText(dev_t device) { return QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device)); }

    // Makes a recorded block device (sysfs and udev's record) the disk that
    // holds the running system's "/", so the made-up root entry of a table
    // without "/" meets a disk. False where the running root's number is
    // already another recorded device's (the test then skips).
    bool makeRootDisk(const QString& name)
    {
        const QString sysDevice = root() + QStringLiteral("/sys/class/block/") + name + QStringLiteral("/dev");
        QFile numberFile(sysDevice);
        if (!numberFile.open(QIODevice::ReadOnly))
            return false;
        const QByteArray recorded = numberFile.readAll().trimmed();
        numberFile.close();
        const QByteArray running = deviceText(rootDevice());
        if (recorded == running)
            return true;
        QDirIterator it(root() + QStringLiteral("/sys/class/block"), {QStringLiteral("dev")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile other(it.next());
            if (other.open(QIODevice::ReadOnly) && other.readAll().trimmed() == running)
                return false;
        }
        if (!numberFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        numberFile.write(running + '\n');
        numberFile.close();
        const QString udev = root() + QStringLiteral("/run/udev/data/b");
        return QFile::rename(udev + QString::fromLatin1(recorded), udev + QString::fromLatin1(running));
    }
    QString gvfsFolder() const { return root() + QStringLiteral("/run-user/gvfs"); }
    // The recorded GVfs mount (device 0:47) becomes a file system that
    // really is at gvfsFolder() (a tmpfs a test mounted there), so paths
    // below it belong to its shares.
    void setGvfsDevice(dev_t device)
    {
        QFile table(root() + QStringLiteral("/proc/self/mountinfo"));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        QByteArray text = table.readAll();
        table.close();
        text.replace(" 0:47 / ", " " + deviceText(device) + " / ");
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(text);
        table.close();
        MivFileUtils::resetVolumesForTesting();
    }
    static QString userName()
    {
        const passwd* entry = ::getpwuid(::geteuid());
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
    }

private:
    void copyFixture(const QString& source)
    {
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = root() + from.mid(source.size());
            QDir().mkpath(QFileInfo(to).path());
            QFile::remove(to);
            EXPECT_TRUE(QFile::copy(from, to)) << to.toStdString();
        }
    }

    QTemporaryDir m_dir;
    MivSystemRoots m_saved;
};

} // namespace systemtest
