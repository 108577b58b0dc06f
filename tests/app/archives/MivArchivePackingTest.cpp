#include "app/archives/ArchiveOperationsTest.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivArchivePathKey.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "support/ListedChild.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <random>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// Packing through the program (the windowless pack, and copies into an
// open archive), checked with bsdtar: what the archive holds, in which
// format, and what it refuses.
class ArchivePackingTest : public archivetest::ArchiveOperationsTest
{
protected:
    void SetUp() override
    {
        ArchiveOperationsTest::SetUp();
        recordShownErrors();
    }

    // bsdtar's output for the arguments, run in the test's folder.
    QByteArray bsdtar(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(path(QStringLiteral(".")));
        process.start(QStringLiteral("bsdtar"), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
    // "NAME -> TARGET" of every link and "NAME" of everything else, sorted,
    // as bsdtar lists the archive.
    QStringList listed(const QString& archive)
    {
        QStringList names;
        for (const QString& line : QString::fromUtf8(bsdtar({QStringLiteral("-tvf"), archive}))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The name starts after the date's time or year: the ninth field.
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 9)
                continue;
            QString name = fields.mid(8).join(QLatin1Char(' '));
            if (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            names.append(line.startsWith(QLatin1Char('l')) ? name : name.section(QStringLiteral(" -> "), 0, 0));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static QByteArray readAll(const QString& at)
    {
        QFile file(at);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool pack(const QString& source, const QString& archiveName)
    {
        makeFolder(path(QStringLiteral("packed")));
        return mivtest::onWorker([&] {
            return MivFileManager::compressFile(item(path(source)), item(path(QStringLiteral("packed"))), archiveName);
        });
    }
    MivFileDataPtr copyInto(const MivFileDataPtr& source, const MivFileDataPtr& folder)
    {
        return mivtest::onWorker([&] { return MivFileManager::copyFile(source, folder, QString(), true, QString()); });
    }
    std::shared_ptr<MivArchiveTreeRoot> open(const std::shared_ptr<MivArchivePlugin>& by, const QString& archive)
    {
        return std::dynamic_pointer_cast<MivArchiveTreeRoot>(
            mivtest::onWorker([&] { return by ? by->goInside(item(archive)) : nullptr; }));
    }
    // The first error shown, waited for.
    plat::Error firstShownError()
    {
        EXPECT_TRUE(mivtest::waitUntil([&] { return !shownErrors().isEmpty(); }));
        const QList<plat::Error> shown = shownErrors();
        return shown.isEmpty() ? plat::Error() : shown.first();
    }

};

} // namespace

// Every link goes into the archive as a link holding its own text, never as
// the bytes or the folder it leads to: links that leave the packed folder
// (absolute or climbing), links inside it, a link to a folder outside, and
// a link packed by itself.
TEST_F(ArchivePackingTest, PackingStoresEveryLinkAsALink)
{
    const QByteArray secret = "SECRET-OUTSIDE-THE-PACKED-FOLDER";
    write(path(QStringLiteral("outside.txt")), secret);
    makeFolder(path(QStringLiteral("outside-dir")));
    write(path(QStringLiteral("outside-dir/inner.txt")), secret);
    makeFolder(path(QStringLiteral("pk/sub")));
    write(path(QStringLiteral("pk/a.txt")), "alpha");
    link(QStringLiteral("/etc/passwd"), path(QStringLiteral("pk/pw")));
    link(QStringLiteral("../outside.txt"), path(QStringLiteral("pk/up")));
    link(path(QStringLiteral("outside-dir")), path(QStringLiteral("pk/dir")));
    link(QStringLiteral("a.txt"), path(QStringLiteral("pk/rel")));
    link(QStringLiteral("../../outside.txt"), path(QStringLiteral("pk/sub/deep")));
    const QStringList expected{"pk",
                               "pk/a.txt",
                               "pk/dir -> " + path(QStringLiteral("outside-dir")),
                               "pk/pw -> /etc/passwd",
                               "pk/rel -> a.txt",
                               "pk/sub",
                               "pk/sub/deep -> ../../outside.txt",
                               "pk/up -> ../outside.txt"};
    const QByteArray passwd = readAll(QStringLiteral("/etc/passwd")).left(32);
    ASSERT_FALSE(passwd.isEmpty());
    for (const char* name : {"p.zip", "p.tar.gz", "p.7z"}) {
        SCOPED_TRACE(name);
        const QString archive = path(QStringLiteral("packed/") + QLatin1String(name));
        ASSERT_TRUE(pack(QStringLiteral("pk"), QLatin1String(name)));
        EXPECT_EQ(listed(archive), expected);
        // What the archive's files hold, all of them: nothing from outside.
        // (bsdtar writes a link's length in zeros here for zip and 7z.)
        const QByteArray contents = bsdtar({QStringLiteral("-xOf"), archive}).replace('\0', QByteArray());
        EXPECT_EQ(contents, QByteArray("alpha"));
        EXPECT_FALSE(contents.contains(secret));
        EXPECT_FALSE(contents.contains(passwd));

        // A link packed by itself is a link at the archive's top.
        const QString alone = path(QStringLiteral("packed/alone-") + QLatin1String(name));
        ASSERT_TRUE(pack(QStringLiteral("pk/pw"), QStringLiteral("alone-") + QLatin1String(name)));
        EXPECT_EQ(listed(alone), QStringList{"pw -> /etc/passwd"});
        EXPECT_TRUE(bsdtar({QStringLiteral("-xOf"), alone}).replace('\0', QByteArray()).isEmpty());
    }
    EXPECT_TRUE(shownErrors().isEmpty());
}

// What a pack puts in each format, unpacked by bsdtar: every file and
// folder of the tree under its name and nothing else, each file's bytes
// whole (an empty one, one of one byte, text, one larger than a spool
// keeps in memory), its permission bits and its modification time (even
// seconds: a zip's date has two-second steps).
TEST_F(ArchivePackingTest, PackedEntriesKeepTheirNamesBytesModesAndTimes)
{
    struct File
    {
        const char* name;
        QByteArray bytes;
        mode_t mode;
    };
    std::mt19937_64 random(3);
    QByteArray large(int(1.5 * 1024 * 1024), Qt::Uninitialized);
    for (char& byte : large)
        byte = char(random());
    QByteArray text;
    while (text.size() < 3000)
        text += "a line of text that deflates well, ";
    const File files[] = {
        {"tree/empty.txt", QByteArray(), 0644},
        {"tree/one", QByteArray("x"), 0600},
        {"tree/sub/run.sh", QByteArray("#!/bin/sh\necho packed\n"), 0755},
        {"tree/sub/deeper/text.txt", text, 0640},
        {"tree/sub/deeper/large.bin", large, 0644},
    };
    const QStringList folders{"tree", "tree/empty-folder", "tree/sub", "tree/sub/deeper"};
    const auto setTime = [](const QString& at, time_t seconds) {
        const timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(plat::Path::toNative(at).constData(), times), 0);
    };
    for (const QString& folder : folders)
        makeFolder(path(folder));
    time_t seconds = 1500000000;
    for (const File& file : files) {
        write(path(QLatin1String(file.name)), file.bytes);
        ASSERT_EQ(::chmod(plat::Path::toNative(path(QLatin1String(file.name))).constData(), file.mode), 0);
        setTime(path(QLatin1String(file.name)), seconds += 2);
    }

    QStringList expected = folders;
    for (const File& file : files)
        expected.append(QLatin1String(file.name));
    std::sort(expected.begin(), expected.end());
    for (const char* name : {"p.zip", "p.tar.gz", "p.tar.bz2", "p.7z"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pack(QStringLiteral("tree"), QLatin1String(name)));
        const QString archive = path(QStringLiteral("packed/") + QLatin1String(name));
        EXPECT_EQ(listed(archive), expected);
        const QString out = QStringLiteral("out-") + QLatin1String(name);
        makeFolder(path(out));
        bsdtar({QStringLiteral("-xpf"), archive, QStringLiteral("-C"), out});
        for (const File& file : files) {
            SCOPED_TRACE(file.name);
            const QString at = path(out + QLatin1Char('/') + QLatin1String(file.name));
            struct stat packed
            {};
            struct stat source
            {};
            ASSERT_EQ(::lstat(plat::Path::toNative(at).constData(), &packed), 0);
            ASSERT_EQ(::lstat(plat::Path::toNative(path(QLatin1String(file.name))).constData(), &source), 0);
            EXPECT_TRUE(S_ISREG(packed.st_mode));
            EXPECT_EQ(packed.st_mode & 07777, file.mode);
            EXPECT_EQ(packed.st_mtim.tv_sec, source.st_mtim.tv_sec);
            EXPECT_TRUE(readAll(at) == file.bytes) << readAll(at).size() << " bytes of " << file.bytes.size();
        }
    }
    EXPECT_TRUE(shownErrors().isEmpty());
}

// ar holds files only, all at its top: a folder packed or copied into it
// would be flattened (the two a.txt below becoming one), so it is refused
// with an error that names it, before anything is written. A link is
// refused too: ar cannot hold one, and its target's bytes must not go in.
TEST_F(ArchivePackingTest, FlatArchivesRefuseFoldersBeforeWriting)
{
    makeFolder(path(QStringLiteral("two/x")));
    makeFolder(path(QStringLiteral("two/y")));
    write(path(QStringLiteral("two/x/a.txt")), "from x");
    write(path(QStringLiteral("two/y/a.txt")), "from y");
    write(path(QStringLiteral("one.txt")), "one");
    link(QStringLiteral("/etc/passwd"), path(QStringLiteral("pw")));

    EXPECT_FALSE(pack(QStringLiteral("two"), QStringLiteral("p.ar")));
    const plat::Error refused = firstShownError();
    EXPECT_TRUE(refused.localizedDescription().contains(QLatin1String("\"two\" is a folder")))
        << refused.localizedDescription().toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("packed/p.ar"))));

    // Into an existing ar archive: refused as a whole, the archive as it was.
    ASSERT_TRUE(pack(QStringLiteral("one.txt"), QStringLiteral("w.ar")));
    const QString archive = path(QStringLiteral("packed/w.ar"));
    const QByteArray before = readAll(archive);
    EXPECT_EQ(listed(archive), QStringList{"one.txt"});
    const auto root = open(plugin(QStringLiteral("ar")), archive);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->holdsFolders());
    clearErrors();
    EXPECT_EQ(copyInto(item(path(QStringLiteral("two"))), root), nullptr);
    EXPECT_TRUE(firstShownError().localizedDescription().contains(QLatin1String("holds files only")));
    EXPECT_EQ(readAll(archive), before);
    // Made one by one below the top, a folder or a link is refused too.
    plat::Error error;
    EXPECT_EQ(root->createEntryWithParent(nullptr, QStringLiteral("d"), true, QString(), nullptr, nullptr, &error),
              nullptr);
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("folder"))) << error.description().toStdString();
    clearErrors();
    copyInto(item(path(QStringLiteral("pw"))), root);
    EXPECT_TRUE(firstShownError().localizedDescription().contains(QLatin1String("link")));
    EXPECT_EQ(listed(archive), QStringList{"one.txt"});
    EXPECT_FALSE(bsdtar({QStringLiteral("-xOf"), archive}).contains("root:"));
    root->close();
}

// A rewrite keeps the archive in the format its content is in, whatever its
// name: a 7z named x.gz stays 7z after an add, and its keys name 7z. A key
// names an archive only when its content is of the key's format: zip7 on a
// zip, gzip on that 7z, zip on a 7z give nothing. Content the writer would
// change (tar in xz named .tgz) opens, but is not written.
TEST_F(ArchivePackingTest, ArchivesAreWrittenInTheFormatTheirContentIs)
{
    makeFolder(path(QStringLiteral("src")));
    write(path(QStringLiteral("src/a.txt")), "alpha");
    write(path(QStringLiteral("new.txt")), "new");
    bsdtar({QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"), QStringLiteral("x.gz"),
            QStringLiteral("-C"), QStringLiteral("src"), QStringLiteral("a.txt")});
    const QString disguised = path(QStringLiteral("x.gz"));
    const QByteArray sevenZip = QByteArray::fromHex("377abcaf271c");
    ASSERT_TRUE(readAll(disguised).startsWith(sevenZip));

    const auto root = open(plugin(QStringLiteral("gzip")), disguised);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->prefix(), QStringLiteral("zip7"));
    EXPECT_TRUE(root->copyAllowed());
    ASSERT_NE(copyInto(item(path(QStringLiteral("new.txt"))), root), nullptr);
    EXPECT_TRUE(readAll(disguised).startsWith(sevenZip)) << "still 7z";
    EXPECT_EQ(listed(disguised), (QStringList{"a.txt", "new.txt"}));
    root->close();

    bsdtar({QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), QStringLiteral("a.zip"),
            QStringLiteral("-C"), QStringLiteral("src"), QStringLiteral("a.txt")});
    bsdtar({QStringLiteral("-cJf"), QStringLiteral("xz.tgz"), QStringLiteral("-C"), QStringLiteral("src"),
            QStringLiteral("a.txt")});
    const auto zip = std::make_shared<MivZipArchivePlugin>();
    struct Case
    {
        std::shared_ptr<MivArchivePlugin> by;
        const char* archive;
        bool resolves;
    };
    const Case cases[] = {
        {plugin(QStringLiteral("zip7")), "a.zip", false},
        {plugin(QStringLiteral("gzip")), "x.gz", false},
        {zip, "x.gz", false},
        {plugin(QStringLiteral("zip7")), "x.gz", true},
        {zip, "a.zip", true},
        {plugin(QStringLiteral("gzip")), "xz.tgz", true},
    };
    for (const Case& c : cases) {
        const QString key = MivArchivePathKey::rootKey(c.by->rootPrefix(), path(QString::fromLatin1(c.archive)));
        SCOPED_TRACE(key.toStdString());
        for (const QString& each : {key, key + QStringLiteral("a.txt")}) {
            const MivFileDataPtr found = mivtest::onWorker([&] { return c.by->instanceForKey(each, nullptr); });
            EXPECT_EQ(found != nullptr, c.resolves);
            if (found) {
                EXPECT_TRUE(found->exists());
            }
            if (const auto opened = std::dynamic_pointer_cast<MivArchiveRoot>(found))
                opened->close();
        }
    }
    const auto xz = open(plugin(QStringLiteral("gzip")), path(QStringLiteral("xz.tgz")));
    ASSERT_NE(xz, nullptr);
    EXPECT_EQ(mivtest::listedChild(xz, QStringLiteral("a.txt")) != nullptr, true);
    EXPECT_FALSE(xz->copyAllowed()) << "tar in xz is not rewritten as tar in gzip";
    xz->close();
}
