// Copying out of archives into a local folder, as a user and as an attacker
// would: through Unpack (the windowless run the probe's extract uses) and
// through a copy of entries (F5 from a panel inside the archive), with
// archives the tests make with Python, bsdtar and zip.
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertResponder.h"
#include "app/alerts/MivErrorAlert.h"
#include "app/archives/ArchiveOperationsTest.h"
#include "app/archives/IDecompressHandler.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/archives/MivZipLayout.h"
#include "app/archives/MivZipSharedReader.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivLinkText.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivSkippedEntries.h"
#include "app/operations/MivStagedUnpack.h"
#include "support/ListedChild.h"
#include "support/OnWorker.h"
#include "support/PresentedErrors.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>

namespace {

class ArchiveCopyOutTest : public archivetest::ArchiveOperationsTest
{
protected:
    void SetUp() override
    {
        ArchiveOperationsTest::SetUp();
    }

    // What a folder below the test's folder holds, by path: a link's text,
    // "folder", or a file's bytes; the name the test placed ("taken.txt")
    // left out.
    std::map<std::string, std::string> madeIn(const QString& folder)
    {
        std::map<std::string, std::string> made;
        QDirIterator walk(path(folder), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString at = walk.next();
            const std::string name = at.mid(path(folder).size() + 1).toStdString();
            if (name != "taken.txt")
                made[name] = isLink(at)         ? "-> " + linkText(at).toStdString()
                             : isRealFolder(at) ? std::string("folder")
                                                : readAll(at).toStdString();
        }
        return made;
    }

    // Unpacks the archive into an empty folder (in one pass) and into one
    // that holds a name of the archive's (entry by entry): both tell `said`
    // and make `made`.
    void expectUnpackedBothWays(const QString& archive, const std::string& said,
                                const std::map<std::string, std::string>& made)
    {
        for (const int way : {0, 1}) {
            SCOPED_TRACE(way == 0 ? "unpacked in one pass" : "unpacked entry by entry beside a taken name");
            const QString folder = archive + QStringLiteral("-out%1").arg(way);
            makeFolder(path(folder));
            if (way == 1)
                write(path(folder + QStringLiteral("/taken.txt")), QByteArrayLiteral("mine"));
            mivtest::PresentedErrors shown;
            unpack(path(archive), folder);
            EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), said);
            EXPECT_EQ(madeIn(folder), made);
        }
    }

    // Runs a program in the test's folder; its standard output.
    QByteArray run(const QString& program, const QStringList& arguments, const QString& folder = QString())
    {
        QProcess process;
        process.setWorkingDirectory(folder.isEmpty() ? path(QStringLiteral(".")) : folder);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
    // Python's zipfile or tarfile writing the archive: the script gets the
    // archive's path as sys.argv[1].
    QString python(const QString& name, const QByteArray& script)
    {
        run(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path(name)});
        return path(name);
    }

    MivFileDataPtr unpack(const QString& archive, const QString& folder)
    {
        return mivtest::onWorker([&] { return MivFileManager::decompressFile(item(archive), item(path(folder))); });
    }
    // The entry at the inner path of the zip, copied into the folder with
    // the windowless option (overwrite), as a panel's copy does.
    MivFileDataPtr copyEntry(const QString& archive, const QString& inner, const QString& folder)
    {
        MivZipArchivePlugin plugin;
        const MivFileDataPtr root = plugin.goInside(item(archive));
        EXPECT_NE(root, nullptr);
        MivFileDataPtr entry = root;
        for (const QString& name : inner.split(QLatin1Char('/')))
            entry = entry ? mivtest::listedChild(entry, name) : nullptr;
        EXPECT_NE(entry, nullptr) << inner.toStdString();
        if (!entry)
            return nullptr;
        const MivFileDataPtr target = item(path(folder));
        const MivFileDataPtr copy =
            mivtest::onWorker([&] { return MivFileManager::copyFile(entry, target, QString(), true, QString()); });
        root->close();
        return copy;
    }

    // Every error posted to the GUI thread before this call has been shown
    // when it returns: the queue is first in, first out.
    static void settle()
    {
        std::atomic<bool> reached{false};
        MivExec::runAsyncOnMainThread([&reached] { reached.store(true); });
        EXPECT_TRUE(mivtest::waitUntil([&reached] { return reached.load(); }));
    }
    static QStringList texts(const mivtest::PresentedErrors& shown)
    {
        settle();
        QStringList result;
        for (const plat::Error& error : shown.errors())
            result.append(error.localizedDescription());
        return result;
    }

    static QByteArray readAll(const QString& at)
    {
        QFile file(at);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool isLink(const QString& at)
    {
        struct stat info;
        return plat::Path::lstat(at, &info) == 0 && S_ISLNK(info.st_mode);
    }
    static bool isRealFolder(const QString& at)
    {
        struct stat info;
        return plat::Path::lstat(at, &info) == 0 && S_ISDIR(info.st_mode);
    }
    static QByteArray linkText(const QString& at)
    {
        char text[4096];
        const ssize_t length = ::readlink(plat::Path::toNative(at).constData(), text, sizeof text);
        return length < 0 ? QByteArray() : QByteArray(text, length);
    }
    QStringList entries(const QString& folder) const
    {
        return QDir(path(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

};

// Python's tarfile writing a tar, or a tar.gz when the archive's name ends
// so, of the entries the lines after it add: add(name, data, kind,
// target), a folder 0755 and anything else 0644.
QByteArray tarScript(const char* adds)
{
    return QByteArrayLiteral(R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz" if sys.argv[1].endswith(".gz") else "w") as t:
    def add(name, data=b"", kind=tarfile.REGTYPE, target=""):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.linkname = target
        info.size = len(data)
        info.mode = 0o755 if kind == tarfile.DIRTYPE else 0o644
        t.addfile(info, io.BytesIO(data))
)") + adds;
}

// The archive the link cases share: ok.txt and sub/x.txt.
const char* const kOkAndSub = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("ok.txt", "archive ok")
    z.writestr("sub/", "")
    z.writestr("sub/x.txt", "archive x")
)";

// A destination holding links to a file and a folder outside it: a copy
// out replaces each link by what the archive holds, and writes nothing
// where the links lead, by Unpack and by a copy of the entries, from a zip
// and from a tar.gz.
TEST_F(ArchiveCopyOutTest, CopiesOutReplaceLinksTheDestinationHolds)
{
    const QString zip = python(QStringLiteral("both.zip"), kOkAndSub);
    makeFolder(path(QStringLiteral("src/sub")));
    write(path(QStringLiteral("src/ok.txt")), QByteArrayLiteral("archive ok"));
    write(path(QStringLiteral("src/sub/x.txt")), QByteArrayLiteral("archive x"));
    run(QStringLiteral("bsdtar"),
        {QStringLiteral("-czf"), path(QStringLiteral("both.tar.gz")), QStringLiteral("ok.txt"), QStringLiteral("sub")},
        path(QStringLiteral("src")));
    const QString tarGz = path(QStringLiteral("both.tar.gz"));

    const struct
    {
        const char* name;
        std::function<void(const QString& dest)> copy;
    } ways[] = {
        {"unpack a zip", [&](const QString& dest) { unpack(zip, dest); }},
        {"unpack a tar.gz", [&](const QString& dest) { unpack(tarGz, dest); }},
        {"copy the entries of a zip",
         [&](const QString& dest) {
             copyEntry(zip, QStringLiteral("ok.txt"), dest);
             copyEntry(zip, QStringLiteral("sub"), dest);
         }},
    };
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const QString dest = QStringLiteral("dest%1").arg(n);
        const QString elsewhere = QStringLiteral("elsewhere%1").arg(n++);
        makeFolder(path(elsewhere + QStringLiteral("/d")));
        write(path(elsewhere + QStringLiteral("/f")), QByteArrayLiteral("mine"));
        write(path(elsewhere + QStringLiteral("/d/x.txt")), QByteArrayLiteral("mine too"));
        makeFolder(path(dest));
        link(path(elsewhere + QStringLiteral("/f")), path(dest + QStringLiteral("/ok.txt")));
        link(path(elsewhere + QStringLiteral("/d")), path(dest + QStringLiteral("/sub")));
        mivtest::PresentedErrors shown;

        way.copy(dest);

        EXPECT_EQ(readAll(path(elsewhere + QStringLiteral("/f"))), QByteArrayLiteral("mine"));
        EXPECT_EQ(readAll(path(elsewhere + QStringLiteral("/d/x.txt"))), QByteArrayLiteral("mine too"));
        EXPECT_FALSE(isLink(path(dest + QStringLiteral("/ok.txt"))));
        EXPECT_EQ(readAll(path(dest + QStringLiteral("/ok.txt"))), QByteArrayLiteral("archive ok"));
        EXPECT_TRUE(isRealFolder(path(dest + QStringLiteral("/sub"))));
        EXPECT_EQ(readAll(path(dest + QStringLiteral("/sub/x.txt"))), QByteArrayLiteral("archive x"));
        EXPECT_EQ(texts(shown), QStringList());
    }
}

// Links keep the texts the archive stores when these lead somewhere inside
// the destination, a link to a folder included; a link that would lead out
// of it is left out, and the user hears once of every entry left out,
// unsafe names too, by name.
TEST_F(ArchiveCopyOutTest, LinksKeepTheirTextsAndUnsafeEntriesAreToldOnce)
{
    const QString zip = python(QStringLiteral("links.zip"), R"(
import sys, zipfile
def link(z, name, target):
    info = zipfile.ZipInfo(name)
    info.external_attr = (0o120777 << 16)
    info.create_system = 3
    z.writestr(info, target)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("sub/x.txt", "x")
    link(z, "rel", "sub/x.txt")
    link(z, "dl", "sub")
    link(z, "t/up", "../sub/x.txt")
    link(z, "t/top", "..")
    link(z, "abs", "/etc/passwd")
    link(z, "t/out", "../../outside")
    link(z, "t/through", "up/../..")
    z.writestr("../evil.txt", "evil")
    z.writestr("a/../../evil2.txt", "evil")
)");
    makeFolder(path(QStringLiteral("out")));
    mivtest::PresentedErrors shown;
    unpack(zip, QStringLiteral("out"));

    const struct
    {
        const char* at;
        QByteArray text;
    } kept[] = {{"out/rel", "sub/x.txt"}, {"out/dl", "sub"}, {"out/t/up", "../sub/x.txt"}, {"out/t/top", ".."}};
    for (const auto& link : kept) {
        EXPECT_TRUE(isLink(path(QString::fromLatin1(link.at)))) << link.at;
        EXPECT_EQ(linkText(path(QString::fromLatin1(link.at))), link.text) << link.at;
    }
    EXPECT_EQ(readAll(path(QStringLiteral("out/t/up"))), QByteArrayLiteral("x"));
    for (const char* left : {"out/abs", "out/t/out", "out/t/through"})
        EXPECT_FALSE(QFileInfo(path(QString::fromLatin1(left))).exists() || isLink(path(QString::fromLatin1(left))))
            << left;
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("evil2.txt"))));
    EXPECT_TRUE(mivtest::waitUntil([&shown] { return shown.count() >= 1; }));
    const QStringList said = texts(shown);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("5 entries were left out: 2 whose names lead outside")))
        << said.first().toStdString();
    for (const char* name :
         {"“../evil.txt”", "“a/../../evil2.txt”", "3 links that lead outside", "“abs”", "“t/out”", "“t/through”"})
        EXPECT_TRUE(said.first().contains(QString::fromUtf8(name))) << name << " in " << said.first().toStdString();

    // A folder copied on its own: its link climbs to a place the copy has.
    makeFolder(path(QStringLiteral("out2")));
    copyEntry(zip, QStringLiteral("t"), QStringLiteral("out2"));
    EXPECT_EQ(linkText(path(QStringLiteral("out2/t/up"))), QByteArrayLiteral("../sub/x.txt"));
    EXPECT_FALSE(isLink(path(QStringLiteral("out2/t/out"))));
    // Its own message names the links it left out, and only those.
    EXPECT_TRUE(mivtest::waitUntil([&shown] { return shown.count() >= 2; }));
    const QStringList saidLater = texts(shown);
    ASSERT_EQ(saidLater.size(), 2) << saidLater.join(QLatin1Char('\n')).toStdString();
    for (const char* name : {"2 links that lead outside", "“t/out”", "“t/through”"})
        EXPECT_TRUE(saidLater.last().contains(QString::fromUtf8(name))) << name << " in " << saidLater.last().toStdString();
    EXPECT_FALSE(saidLater.last().contains(QStringLiteral("evil"))) << saidLater.last().toStdString();
}

// The same through the archive library's own unpacking of a tar.gz: the
// entries it leaves out are told once as well.
TEST_F(ArchiveCopyOutTest, ThePluginsUnpackingTellsWhatItLeftOut)
{
    const QString archive = python(QStringLiteral("hostile.tar.gz"), tarScript(R"(
    add("top/ok.txt", b"ok")
    add("top/dl", kind=tarfile.SYMTYPE, target="sub")
    add("top/sub/x.txt", b"x")
    add("top/out", kind=tarfile.SYMTYPE, target="../../outside")
    add("top/pipe", kind=tarfile.FIFOTYPE)
    add("../evil.txt", b"evil")
)"));
    makeFolder(path(QStringLiteral("out")));
    mivtest::PresentedErrors shown;
    EXPECT_NE(unpack(archive, QStringLiteral("out")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/top/ok.txt"))), QByteArrayLiteral("ok"));
    EXPECT_EQ(linkText(path(QStringLiteral("out/top/dl"))), QByteArrayLiteral("sub"));
    EXPECT_FALSE(isLink(path(QStringLiteral("out/top/out"))));
    EXPECT_EQ(entries(QStringLiteral("out")), QStringList{QStringLiteral("top")}) << "no hidden folder left";
    const QStringList said = texts(shown);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("3 entries were left out"))) << said.first().toStdString();
    for (const char* name : {"evil.txt”", "“top/out”", "“top/pipe”"})
        EXPECT_TRUE(said.first().contains(QString::fromUtf8(name))) << name << " in " << said.first().toStdString();
}

// A copy of entries out of a tar.gz or a 7z (F5 in a panel inside it)
// leaves out what an unpacking of the whole archive leaves out, and says so
// in the same words: devices and FIFOs, a hard link to a file the archive
// lacks (never an empty file), a link leading out and what is stored below
// it.
TEST_F(ArchiveCopyOutTest, CopiesOfEntriesLeaveOutWhatUnpackingLeavesOut)
{
    const QByteArray script = tarScript(R"(
    add("top/ok.txt", b"ok")
    add("top/pipe", kind=tarfile.FIFOTYPE)
    add("top/dev", kind=tarfile.CHRTYPE)
    # bsdtar gives a 7z no hard links: that one is a tar's.
    if not sys.argv[1].endswith(".tar"):
        add("top/hl", kind=tarfile.LNKTYPE, target="top/missing.txt")
    add("top/lnk", kind=tarfile.SYMTYPE, target="/etc")
    add("top/lnk/passwd", b"evil")
)");
    const QString tarGz = python(QStringLiteral("left.tar.gz"), script);
    const QString tar = python(QStringLiteral("left.tar"), script);
    run(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                                   path(QStringLiteral("left.7z")), QStringLiteral("@left.tar")});
    const struct
    {
        QString archive;
        const char* prefix;
        bool hardLink;
    } cases[] = {{tarGz, "gzip", true}, {path(QStringLiteral("left.7z")), "zip7", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QString suffix = QFileInfo(c.archive).suffix();
        makeFolder(path(QStringLiteral("unpacked-") + suffix));
        QStringList said;
        {
            mivtest::PresentedErrors shown;
            EXPECT_NE(unpack(c.archive, QStringLiteral("unpacked-") + suffix), nullptr);
            said = texts(shown);
        }
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();

        const QString out = QStringLiteral("copied-") + suffix;
        makeFolder(path(out));
        const MivFileDataPtr root = plugin(QString::fromLatin1(c.prefix))->goInside(item(c.archive));
        ASSERT_NE(root, nullptr);
        const MivFileDataPtr top = mivtest::listedChild(root, QStringLiteral("top"));
        ASSERT_NE(top, nullptr);
        mivtest::PresentedErrors shown;
        const MivFileDataPtr target = item(path(out));
        mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
        root->close();
        EXPECT_EQ(readAll(path(out + QStringLiteral("/top/ok.txt"))), QByteArrayLiteral("ok"));
        EXPECT_FALSE(QFileInfo::exists(path(out + QStringLiteral("/top/hl")))) << "never an empty file";
        EXPECT_EQ(entries(out + QStringLiteral("/top")), QStringList{QStringLiteral("ok.txt")});
        const QStringList copied = texts(shown);
        ASSERT_EQ(copied.size(), 1) << copied.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(copied.first(), said.first()) << "one judgement, one message";
        QList<const char*> parts{"2 devices, pipes or sockets (“top/pipe”, “top/dev”)",
                                 "1 link that leads outside the destination folder (“top/lnk”)",
                                 "1 stored below a link (“top/lnk/passwd”)"};
        if (c.hardLink)
            parts += {"5 entries were left out", "1 hard link to a file that is not unpacked with it (“top/hl”)"};
        for (const char* part : parts)
            EXPECT_TRUE(copied.first().contains(QString::fromUtf8(part)))
                << part << " in " << copied.first().toStdString();
    }
}

// An unpacking that copies the entries one by one (a top name is taken in
// the target) leaves out what the plug-in's own unpacking leaves out and
// says it in the same words, wherever the entries stand: devices, FIFOs,
// a hard link to a file the archive lacks and one to itself. A 7z keeps no
// hard links (bsdtar writes them as entries of no kind and no data): they
// are told as such, never made empty files.
TEST_F(ArchiveCopyOutTest, AnUnpackingBesideATakenNameTellsWhatThePluginsTells)
{
    const QByteArray script = tarScript(R"(
    add("taken.txt", b"archive's")
    add("ok.txt", b"ok")
    add("pipe", kind=tarfile.FIFOTYPE)
    add("dev", kind=tarfile.CHRTYPE)
    add("hl", kind=tarfile.LNKTYPE, target="missing.txt")
    add("self", kind=tarfile.LNKTYPE, target="self")
    add("good", kind=tarfile.LNKTYPE, target="ok.txt")
)");
    const QString tarGz = python(QStringLiteral("special.tar.gz"), script);
    python(QStringLiteral("special.tar"), script);
    run(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                                   path(QStringLiteral("special.7z")), QStringLiteral("@special.tar")});
    const struct
    {
        QString archive;
        // Whether the archive keeps the hard link to ok.txt.
        bool keepsHardLinks;
    } cases[] = {{tarGz, true}, {path(QStringLiteral("special.7z")), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QString suffix = QFileInfo(c.archive).suffix();
        QStringList said[2];
        for (const int way : {0, 1}) {
            SCOPED_TRACE(way == 0 ? "into an empty folder" : "beside a taken name");
            const QString folder = QStringLiteral("out-%1-%2").arg(suffix).arg(way);
            makeFolder(path(folder));
            if (way == 1)
                write(path(folder + QStringLiteral("/taken.txt")), QByteArrayLiteral("mine"));
            mivtest::PresentedErrors shown;
            unpack(c.archive, folder);
            said[way] = texts(shown);
            EXPECT_EQ(readAll(path(folder + QStringLiteral("/ok.txt"))), QByteArrayLiteral("ok"));
            QStringList made{QStringLiteral("ok.txt"), QStringLiteral("taken.txt")};
            if (c.keepsHardLinks)
                made.prepend(QStringLiteral("good"));
            EXPECT_EQ(entries(folder), made) << "no empty files, no hidden folder";
            if (c.keepsHardLinks) {
                EXPECT_EQ(readAll(path(folder + QStringLiteral("/good"))), QByteArrayLiteral("ok"));
            }
        }
        ASSERT_EQ(said[0].size(), 1) << said[0].join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(said[1].join(QLatin1Char('\n')).toStdString(), said[0].first().toStdString())
            << "one judgement, one message";
        QList<const char*> parts{"2 devices, pipes or sockets (“pipe”, “dev”)", "“hl”", "“self”"};
        parts += c.keepsHardLinks ? "2 hard links to files that are not unpacked with them"
                                  : "3 hard links to files that are not unpacked with them";
        for (const char* part : parts)
            EXPECT_TRUE(said[0].first().contains(QString::fromUtf8(part)))
                << part << " in " << said[0].first().toStdString();
    }
}

// An archive whose entries record no kind (the mode of an ar member that
// binutils writes is "644") unpacks its files, by the plug-in and one by
// one alike: they used to be left out as devices.
TEST_F(ArchiveCopyOutTest, MembersWithoutAKindUnpackAsFiles)
{
    const QString ar = python(QStringLiteral("plain.ar"), R"(
import sys
def member(name, data):
    header = b"%-16s%-12s%-6s%-6s%-8s%-10s`\n" % (name.encode() + b"/", b"0", b"0", b"0", b"644", str(len(data)).encode())
    return header + data + (b"\n" if len(data) % 2 else b"")
open(sys.argv[1], "wb").write(b"!<arch>\n" + member("a.txt", b"alpha") + member("taken.txt", b"archive's"))
)");
    for (const int way : {0, 1}) {
        SCOPED_TRACE(way == 0 ? "into an empty folder" : "beside a taken name");
        const QString folder = QStringLiteral("out-%1").arg(way);
        makeFolder(path(folder));
        if (way == 1)
            write(path(folder + QStringLiteral("/taken.txt")), QByteArrayLiteral("mine"));
        mivtest::PresentedErrors shown;
        unpack(ar, folder);
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(readAll(path(folder + QStringLiteral("/a.txt"))), QByteArrayLiteral("alpha"));
        EXPECT_EQ(readAll(path(folder + QStringLiteral("/taken.txt"))), QByteArrayLiteral("archive's"));
    }
}

// Names an archive holds twice, or as two kinds, are settled alike in a zip
// and a tar.gz and said in the same words, whichever way the archive is
// listed or unpacked (in one pass, one by one beside a taken name, an entry
// copied out of its panel): the entry filed last takes the name, and the
// earlier file or link is told as replaced (a file followed by entries below
// it becomes their folder; a link is never written through, and what was
// stored below it stays out); a folder that holds entries keeps its name
// from a later file or link, which is left out; an empty folder yields.
TEST_F(ArchiveCopyOutTest, NamesGivenTwiceGoToTheLaterFileInAZipAsInATar)
{
    const char* const zipScript = R"(
import sys, warnings, zipfile
warnings.simplefilter("ignore")
kinds = {"f": 0o100644, "d": 0o040755, "l": 0o120777}
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("taken.txt", "archive's")
    for each in sys.argv[2].split(","):
        kind, name, data = each.split(":")
        info = zipfile.ZipInfo(name + ("/" if kind == "d" else ""))
        info.create_system = 3
        info.external_attr = (kinds[kind] << 16) | (0x10 if kind == "d" else 0)
        z.writestr(info, data)
)";
    const char* const tarOfEntries = R"(
import io, sys, tarfile
kinds = {"f": tarfile.REGTYPE, "d": tarfile.DIRTYPE, "l": tarfile.SYMTYPE}
with tarfile.open(sys.argv[1], "w:gz") as t:
    def add(name, data, kind):
        info = tarfile.TarInfo(name)
        info.type = kinds[kind]
        info.mode = 0o755 if kind == "d" else 0o644
        info.linkname = data if kind == "l" else ""
        data = data.encode() if kind == "f" else b""
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
    add("taken.txt", "archive's", "f")
    for each in sys.argv[2].split(","):
        kind, name, data = each.split(":")
        add(name, data, kind)
)";
    const struct
    {
        const char* name;
        const char* entries;
        // The top entry a panel lists and copies out.
        const char* top;
        const char* said;
        // What the target holds besides taken.txt.
        std::map<std::string, std::string> made;
    } cases[] = {
        {"a file twice",
         "f:dup.txt:first,f:dup.txt:second",
         "dup.txt",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“dup.txt”).",
         {{"dup.txt", "second"}}},
        {"a file, then an entry below it",
         "f:p:file,f:p/q.txt:q",
         "p",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“p”).",
         {{"p", "folder"}, {"p/q.txt", "q"}}},
        {"a file, then a folder",
         "f:a:file,d:a:,f:a/x:x",
         "a",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“a”).",
         {{"a", "folder"}, {"a/x", "x"}}},
        {"a folder, then a file",
         "d:a:,f:a/x:x,f:a:file",
         "a",
         "1 entry was left out: 1 that clashes with an earlier entry of the same name (“a”).",
         {{"a", "folder"}, {"a/x", "x"}}},
        {"a link, then a folder",
         "l:l:t,f:t:tt,d:l:,f:l/y:y",
         "l",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“l”).",
         {{"l", "folder"}, {"l/y", "y"}, {"t", "tt"}}},
        // What tar -r appends once a link became a file, or a file a link.
        {"a link, then a file",
         "f:t.txt:tt,l:l:t.txt,f:l:file",
         "l",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“l”).",
         {{"l", "file"}, {"t.txt", "tt"}}},
        {"a file, then a link",
         "f:t.txt:tt,f:f:file,l:f:t.txt",
         "f",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“f”).",
         {{"f", "-> t.txt"}, {"t.txt", "tt"}}},
        {"a link, what is stored below it, then a file",
         "f:t:tt,l:l:t,f:l/y:y,f:l:file",
         "l",
         "2 entries were left out: 1 stored below a link (“l/y”); 1 file or link replaced by a later entry of its "
         "name or below it (“l”).",
         {{"l", "file"}, {"t", "tt"}}},
        {"a folder, then a link",
         "d:a:,f:a/x:x,l:a:t",
         "a",
         "1 entry was left out: 1 that clashes with an earlier entry of the same name (“a”).",
         {{"a", "folder"}, {"a/x", "x"}}},
        // An empty folder loses nothing by yielding, as tar unpacks it.
        {"an empty folder, then a file", "d:a:,f:a:file", "a", "", {{"a", "file"}}},
        {"an empty folder, then a link", "f:t:tt,d:a:,l:a:t", "a", "", {{"a", "-> t"}, {"t", "tt"}}},
        {"an empty folder, then a file, then an entry below it",
         "d:a:,f:a:file,f:a/x:x",
         "a",
         "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“a”).",
         {{"a", "folder"}, {"a/x", "x"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = QStringLiteral("clash%1.zip").arg(n);
        const QString tarGz = QStringLiteral("clash%1.tar.gz").arg(n);
        ++n;
        run(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromUtf8(zipScript), path(zip), QString::fromUtf8(c.entries)});
        run(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromUtf8(tarOfEntries), path(tarGz), QString::fromUtf8(c.entries)});
        const struct
        {
            QString archive;
            const char* prefix;
        } archives[] = {{zip, "zip"}, {tarGz, "gzip"}};
        for (const auto& [archive, prefix] : archives) {
            SCOPED_TRACE(archive.toStdString());
            expectUnpackedBothWays(archive, c.said, c.made);
            // The panel lists what the unpacking made, and a copy of the
            // top entry out of it makes the same.
            const QString copied = archive + QStringLiteral("-copied");
            makeFolder(path(copied));
            const std::shared_ptr<IMivArchivePlugin> opener =
                archive == zip ? std::shared_ptr<IMivArchivePlugin>(std::make_shared<MivZipArchivePlugin>())
                               : plugin(QString::fromLatin1(prefix));
            const MivFileDataPtr root = opener->goInside(item(path(archive)));
            ASSERT_NE(root, nullptr);
            const MivFileDataPtr top = mivtest::listedChild(root, QString::fromUtf8(c.top));
            ASSERT_NE(top, nullptr);
            const std::string expected = c.made.at(c.top);
            EXPECT_EQ(top->folder(), expected == "folder");
            if (!top->folder() && !top->link()) {
                EXPECT_EQ(top->size(), qint64(expected.size()));
            }
            mivtest::PresentedErrors shown;
            const MivFileDataPtr target = item(path(copied));
            mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
            root->close();
            EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), c.said);
            std::map<std::string, std::string> topOnly;
            for (const auto& [name, what] : c.made) {
                if (name == c.top || name.rfind(std::string(c.top) + "/", 0) == 0)
                    topOnly[name] = what;
            }
            EXPECT_EQ(madeIn(copied), topOnly);
        }
    }
}

// What tar -r appends once a folder became a file: the file takes the name
// of an empty folder, as tar itself unpacks it; a folder that holds entries
// keeps its name and the file is told as left out. Alike unpacked in one
// pass, entry by entry, listed and copied out of the panel.
TEST_F(ArchiveCopyOutTest, TarAppendedFileTakesTheNameOfAnEmptyFolderOnly)
{
    const struct
    {
        const char* title;
        // Run in a folder of its own, leaving a.tar there.
        const char* script;
        const char* said;
        std::map<std::string, std::string> made;
    } cases[] = {
        {"an empty folder",
         "mkdir d && tar -cf a.tar d && rmdir d && printf file > d && tar -rf a.tar d",
         "",
         {{"d", "file"}}},
        {"a folder that holds a file",
         "mkdir d && printf x > d/x && tar -cf a.tar d && rm -r d && printf file > d && tar -rf a.tar d",
         "1 entry was left out: 1 that clashes with an earlier entry of the same name (“d”).",
         {{"d", "folder"}, {"d/x", "x"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString work = QStringLiteral("appended%1").arg(n);
        const QString archive = QStringLiteral("appended%1.tar.gz").arg(n);
        ++n;
        makeFolder(path(work));
        run(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromUtf8(c.script)}, path(work));
        run(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("gzip -c %1/a.tar > %2").arg(work, archive)});
        expectUnpackedBothWays(archive, c.said, c.made);

        const MivFileDataPtr root = plugin(QStringLiteral("gzip"))->goInside(item(path(archive)));
        ASSERT_NE(root, nullptr);
        const MivFileDataPtr top = mivtest::listedChild(root, QStringLiteral("d"));
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->folder(), c.made.at("d") == "folder");
        const QString copied = archive + QStringLiteral("-copied");
        makeFolder(path(copied));
        mivtest::PresentedErrors shown;
        const MivFileDataPtr target = item(path(copied));
        mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
        root->close();
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), c.said);
        EXPECT_EQ(madeIn(copied), c.made);
    }
}

// Odd archives go out alike on every way: unpacked in one pass, unpacked
// entry by entry beside a taken name, the folder holding them copied out of
// the panel, each file viewed. The same entries are written with the same
// bytes, the same ones are left out and told in the same words (viewing
// tells nothing): hard links to what no way writes (a file stored below a
// link, a link, one that entries are stored below, a file a folder keeps its
// name from or took the place of, the file whose name a folder on the link's
// own way needs), hard links to names spelled with "." or "..", a link
// without a text, and entries whose kind and stored bytes disagree (a zip's
// folder holding bytes, a zip's link whose text is empty, longer than a link
// may hold, or too long to be read as one).
TEST_F(ArchiveCopyOutTest, EveryWayOutWritesAndLeavesOutTheSameEntries)
{
    const char* const zipOfEntries = R"(
import sys, warnings, zipfile
warnings.simplefilter("ignore")
def add(z, name, data, kind):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = ((kind | 0o644) << 16) | (0x10 if name.endswith("/") else 0)
    z.writestr(info, data)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    add(z, "taken.txt", "archive's", 0o100000)
    add(z, "top/ok.txt", "ok", 0o100000)
    add(z, "top/d/", "bytes a folder cannot hold", 0o040000)
    add(z, "top/e1", "", 0o120000)
    add(z, "top/e2", "a" * 20000, 0o120000)
    add(z, "top/e3", "b" * 5000, 0o120000)
)";
    using Tree = std::map<std::string, std::string>;
    const struct
    {
        const char* title;
        // Lines of tarScript after taken.txt, or empty for the zip above.
        const char* tar;
        Tree made;
        const char* said;
    } cases[] = {
        {"a hard link to a file stored below a link",
         R"(
    add("top/d", kind=tarfile.DIRTYPE)
    add("top/l", kind=tarfile.SYMTYPE, target="d")
    add("top/l/x", b"x")
    add("top/h", kind=tarfile.LNKTYPE, target="top/l/x")
)",
         {{"top", "folder"}, {"top/d", "folder"}, {"top/l", "-> d"}},
         "2 entries were left out: 1 stored below a link (“top/l/x”); 1 hard link to a file that is not unpacked "
         "with it (“top/h”)."},
        {"a hard link to a link",
         R"(
    add("top/t.txt", b"tt")
    add("top/s", kind=tarfile.SYMTYPE, target="t.txt")
    add("top/h", kind=tarfile.LNKTYPE, target="top/s")
)",
         {{"top", "folder"}, {"top/s", "-> t.txt"}, {"top/t.txt", "tt"}},
         "1 entry was left out: 1 hard link to a file that is not unpacked with it (“top/h”)."},
        {"a hard link to a file a folder keeps its name from",
         R"(
    add("top/a", kind=tarfile.DIRTYPE)
    add("top/a/in", b"in")
    add("top/a", b"file")
    add("top/h", kind=tarfile.LNKTYPE, target="top/a")
)",
         {{"top", "folder"}, {"top/a", "folder"}, {"top/a/in", "in"}},
         "2 entries were left out: 1 hard link to a file that is not unpacked with it (“top/h”); 1 that clashes "
         "with an earlier entry of the same name (“top/a”)."},
        {"a hard link below the file it names",
         R"(
    add("top/x", b"x")
    add("top/x/h", kind=tarfile.LNKTYPE, target="top/x")
)",
         {{"top", "folder"}, {"top/x", "x"}},
         "1 entry was left out: 1 hard link to a file that is not unpacked with it (“top/x/h”)."},
        {"a hard link to a link that entries are stored below",
         R"(
    add("top/d", kind=tarfile.DIRTYPE)
    add("top/l", kind=tarfile.SYMTYPE, target="d")
    add("top/l/x", b"x")
    add("top/h", kind=tarfile.LNKTYPE, target="top/l")
)",
         {{"top", "folder"}, {"top/d", "folder"}, {"top/l", "-> d"}},
         "2 entries were left out: 1 stored below a link (“top/l/x”); 1 hard link to a file that is not unpacked "
         "with it (“top/h”)."},
        {"a hard link to a file a later folder of its name took the place of",
         R"(
    add("top/x", b"x")
    add("top/x", kind=tarfile.DIRTYPE)
    add("top/h", kind=tarfile.LNKTYPE, target="top/x")
)",
         {{"top", "folder"}, {"top/x", "folder"}},
         "2 entries were left out: 1 hard link to a file that is not unpacked with it (“top/h”); 1 file or link "
         "replaced by a later entry of its name or below it (“top/x”)."},
        {"hard links to names the tree does not spell",
         R"(
    add("top/./y", b"y")
    add("top/h", kind=tarfile.LNKTYPE, target="top/./y")
    add("top/z", kind=tarfile.DIRTYPE)
    add("top/z/../w", b"w")
    add("top/w", b"w2")
    add("top/g", kind=tarfile.LNKTYPE, target="top/z/../w")
)",
         {{"top", "folder"}, {"top/h", "y"}, {"top/w", "w2"}, {"top/y", "y"}, {"top/z", "folder"}},
         "2 entries were left out: 1 hard link to a file that is not unpacked with it (“top/g”); 1 file or link "
         "replaced by a later entry of its name or below it (“top/z/../w”)."},
        {"a link without a text",
         R"(
    add("top/ok.txt", b"ok")
    add("top/e", kind=tarfile.SYMTYPE, target="")
)",
         {{"top", "folder"}, {"top/ok.txt", "ok"}},
         "1 entry was left out: 1 link that leads outside the destination folder (“top/e”)."},
        {"zip entries whose kind and bytes disagree",
         "",
         {{"top", "folder"}, {"top/d", "folder"}, {"top/ok.txt", "ok"}},
         "4 entries were left out: 3 links that lead outside the destination folder (“top/e1”, “top/e2”, "
         "“top/e3”); 1 folder entry that carries data (“top/d”)."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const bool isZip = !*c.tar;
        const QString archive = QStringLiteral("odd%1.%2").arg(n++).arg(isZip ? "zip" : "tar.gz");
        if (isZip)
            python(archive, zipOfEntries);
        else
            python(archive, tarScript("\n    add(\"taken.txt\", b\"archive's\")") + c.tar);
        expectUnpackedBothWays(archive, c.said, c.made);
        const std::shared_ptr<IMivArchivePlugin> opener =
            isZip ? std::shared_ptr<IMivArchivePlugin>(std::make_shared<MivZipArchivePlugin>())
                  : plugin(QStringLiteral("gzip"));
        const MivFileDataPtr root = opener->goInside(item(path(archive)));
        ASSERT_NE(root, nullptr);
        const MivFileDataPtr top = mivtest::listedChild(root, QStringLiteral("top"));
        ASSERT_NE(top, nullptr);
        {
            SCOPED_TRACE("the folder copied out of the panel");
            const QString copied = archive + QStringLiteral("-copied");
            makeFolder(path(copied));
            mivtest::PresentedErrors shown;
            const MivFileDataPtr target = item(path(copied));
            mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
            EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), c.said);
            EXPECT_EQ(madeIn(copied), c.made);
        }
        // The files and folders a panel lists are those written (a link is
        // listed wherever it leads, and judged where it is copied to); each
        // file viewed has its bytes, and viewing tells nothing of what the
        // archive leaves out.
        QStringList listed;
        std::vector<std::pair<MivFileDataPtr, QString>> pending{{top, QStringLiteral("top")}};
        while (!pending.empty()) {
            const auto [folder, at] = pending.back();
            pending.pop_back();
            if (folder->link())
                continue;
            listed.append(at);
            if (!folder->folder())
                continue;
            for (const MivFileDataPtr& child : folder->listElements(true, nullptr, nullptr))
                pending.emplace_back(child, at + QLatin1Char('/') + child->name());
        }
        listed.sort();
        QStringList written;
        for (const auto& [name, what] : c.made) {
            if (what.rfind("-> ", 0) != 0)
                written.append(QString::fromStdString(name));
        }
        EXPECT_EQ(listed, written);
        for (const auto& [name, what] : c.made) {
            if (what == "folder" || what.rfind("-> ", 0) == 0)
                continue;
            SCOPED_TRACE(name);
            MivFileDataPtr entry = root;
            for (const QString& each : QString::fromStdString(name).split(QLatin1Char('/')))
                entry = mivtest::listedChild(entry, each);
            ASSERT_NE(entry, nullptr);
            mivtest::PresentedErrors shown;
            const MivFileDataPtr local = mivtest::onWorker([&] { return MivFileManager::localFileFor(entry, false); });
            ASSERT_NE(local, nullptr);
            EXPECT_EQ(readAll(local->realPath()).toStdString(), what);
            EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), "");
        }
        root->close();
    }
}

// Records the style of each alert shown, and closes it.
class AlertStyles final : public MivAlertResponder
{
public:
    AlertStyles() { MivAlertResponder::install(this); }
    ~AlertStyles() override { MivAlertResponder::install(nullptr); }
    void dialogShown(QDialog* dialog) override
    {
        if (const auto* alert = qobject_cast<MivAlert*>(dialog))
            styles.append(alert->alertStyle());
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
    QList<MivAlert::Style> styles;
};

// What an archive leaves out is information about it, told where it was
// unpacked, with the information icon; a file only viewed out of it tells
// nothing (viewing a name the archive gives twice brought a stop alert).
TEST_F(ArchiveCopyOutTest, WhatAnUnpackingLeftOutInformsAndAViewTellsNothing)
{
    const QString zip = python(QStringLiteral("twice.zip"), R"(
import sys, warnings, zipfile
warnings.simplefilter("ignore")
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a.txt", "first")
    z.writestr("a.txt", "second")
)");
    {
        MivZipArchivePlugin opener;
        const MivFileDataPtr root = opener.goInside(item(zip));
        ASSERT_NE(root, nullptr);
        const MivFileDataPtr entry = mivtest::listedChild(root, QStringLiteral("a.txt"));
        ASSERT_NE(entry, nullptr);
        mivtest::PresentedErrors shown;
        const MivFileDataPtr local = mivtest::onWorker([&] { return MivFileManager::localFileFor(entry, false); });
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(readAll(local->realPath()), QByteArrayLiteral("second"));
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), "") << "viewed only";
        root->close();
    }
    makeFolder(path(QStringLiteral("out")));
    mivtest::PresentedErrors shown;
    unpack(zip, QStringLiteral("out"));
    EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(),
              "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“a.txt”).");
    ASSERT_EQ(shown.errors().size(), 1);
    AlertStyles alerts;
    MivErrorAlert::present(shown.errors().first());
    EXPECT_EQ(alerts.styles, QList<MivAlert::Style>{MivAlert::Style::Informational});
    // A failure stays one.
    MivErrorAlert::present(MivErrorPresenter::makeFileOperationErrorWithCode(-34, QStringLiteral("failed")));
    EXPECT_EQ(alerts.styles.value(1), MivAlert::Style::Critical);
}

// Entries the plug-in's unpacking cannot make are left out and named with
// the rest, and the rest unpacks: a link whose text is longer than a path
// may be, a hard link to what is no file; a file whose name a later entry
// uses as a folder gives it up and is told as replaced. An empty folder
// gives its name to a later link or file of it without a word.
TEST_F(ArchiveCopyOutTest, EntriesThePluginCannotMakeAreNamedAndTheRestUnpacks)
{
    const QByteArray script = tarScript(R"(
    add("top/ok.txt", b"ok")
    add("top/long", kind=tarfile.SYMTYPE, target="a/" * 2500)
    add("top/d", kind=tarfile.DIRTYPE)
    add("top/d", kind=tarfile.SYMTYPE, target="ok.txt")
    add("top/hl", kind=tarfile.LNKTYPE, target="top/d")
    add("top/f", kind=tarfile.DIRTYPE)
    add("top/f", b"a file where a folder is")
    add("top/fd", b"a file")
    add("top/fd/x.txt", b"below a file")
    add("top/after.txt", b"after")
)");
    const QString tarGz = python(QStringLiteral("clash.tar.gz"), script);
    python(QStringLiteral("clash.tar"), script);
    run(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                                   path(QStringLiteral("clash.7z")), QStringLiteral("@clash.tar")});
    // bsdtar writes a 7z's files and links before its folders: there the
    // folders "top/f" and "top/d" come after the file and the link of their
    // names, and take their places.
    const struct
    {
        QString archive;
        const char* count;
        QList<const char*> said;
        bool folderD;
    } cases[] = {
        {tarGz,
         "3 entries were left out",
         {"link that leads outside the destination folder (“top/long”)",
          "hard link to a file that is not unpacked with it (“top/hl”)",
          "1 file or link replaced by a later entry of its name or below it (“top/fd”)"},
         false},
        {path(QStringLiteral("clash.7z")),
         "5 entries were left out",
         {"link that leads outside the destination folder (“top/long”)", "“top/hl”",
          "3 files or links replaced by later entries of their names or below them (", "“top/fd”", "“top/f”",
          "“top/d”"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        const QString out = QStringLiteral("out-") + QFileInfo(c.archive).suffix();
        makeFolder(path(out));
        mivtest::PresentedErrors shown;
        EXPECT_NE(unpack(c.archive, out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/top/ok.txt"))), QByteArrayLiteral("ok"));
        EXPECT_EQ(readAll(path(out + QStringLiteral("/top/after.txt"))), QByteArrayLiteral("after"));
        if (c.folderD) {
            EXPECT_TRUE(isRealFolder(path(out + QStringLiteral("/top/d"))));
        } else {
            EXPECT_EQ(linkText(path(out + QStringLiteral("/top/d"))), QByteArrayLiteral("ok.txt"));
        }
        EXPECT_EQ(readAll(path(out + QStringLiteral("/top/fd/x.txt"))), QByteArrayLiteral("below a file"));
        EXPECT_FALSE(QFileInfo::exists(path(out + QStringLiteral("/top/hl")))
                     || isLink(path(out + QStringLiteral("/top/hl"))));
        EXPECT_FALSE(isLink(path(out + QStringLiteral("/top/long"))));
        const QStringList said = texts(shown);
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said.first().startsWith(QString::fromUtf8(c.count))) << said.first().toStdString();
        for (const char* part : c.said)
            EXPECT_TRUE(said.first().contains(QString::fromUtf8(part))) << part << " in " << said.first().toStdString();
    }
}

// Entries a tar's hard links give one file's bytes come out as one file with
// several names on every way out: the plug-in's unpacking, an Unpack beside
// a taken name (which copies the entries one by one), a copy of a folder
// out of the panel. A hard link to a file a later entry replaced keeps the
// earlier bytes and is linked to nothing; a link the destination holds at
// one of the names is replaced, never written through.
TEST_F(ArchiveCopyOutTest, HardLinksStayOneFileOnEveryWayOut)
{
    const QString archive = python(QStringLiteral("linked.tar.gz"), tarScript(R"(
    add("taken.txt", b"archive's")
    add("top/a", b"shared")
    add("top/b", kind=tarfile.LNKTYPE, target="top/a")
    add("top/sub/c", kind=tarfile.LNKTYPE, target="top/a")
    add("top/r", b"first")
    add("top/h", kind=tarfile.LNKTYPE, target="top/r")
    add("top/r", b"second")
)"));
    write(path(QStringLiteral("victim")), QByteArrayLiteral("outside"));
    using Identity = std::pair<quint64, quint64>;
    const Identity none{0, 0};
    // The device and inode of a regular file; none for anything else.
    const auto identity = [&](const QString& at) {
        struct stat info
        {};
        return plat::Path::lstat(path(at), &info) == 0 && S_ISREG(info.st_mode) ? Identity(info.st_dev, info.st_ino)
                                                                                : none;
    };
    const char* const said =
        "1 entry was left out: 1 file or link replaced by a later entry of its name or below it (“top/r”).";
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way == 0 ? "unpacked into an empty folder" : way == 1 ? "unpacked beside a taken name" : "copied");
        const QString folder = QStringLiteral("out%1").arg(way);
        makeFolder(path(folder));
        mivtest::PresentedErrors shown;
        if (way == 1) {
            makeFolder(path(folder + QStringLiteral("/top")));
            ASSERT_EQ(
                ::symlink("../../victim", plat::Path::toNative(path(folder + QStringLiteral("/top/b"))).constData()),
                0);
        }
        if (way < 2) {
            unpack(archive, folder);
        } else {
            const MivFileDataPtr root = plugin(QStringLiteral("gzip"))->goInside(item(archive));
            ASSERT_NE(root, nullptr);
            const MivFileDataPtr top = mivtest::listedChild(root, QStringLiteral("top"));
            ASSERT_NE(top, nullptr);
            const MivFileDataPtr target = item(path(folder));
            mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
            root->close();
        }
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), said);
        const QString top = folder + QStringLiteral("/top/");
        EXPECT_EQ(readAll(path(top + QStringLiteral("a"))), QByteArrayLiteral("shared"));
        EXPECT_NE(identity(top + QStringLiteral("a")), none);
        EXPECT_EQ(identity(top + QStringLiteral("b")), identity(top + QStringLiteral("a")));
        EXPECT_EQ(identity(top + QStringLiteral("sub/c")), identity(top + QStringLiteral("a")));
        EXPECT_EQ(readAll(path(top + QStringLiteral("r"))), QByteArrayLiteral("second"));
        EXPECT_EQ(readAll(path(top + QStringLiteral("h"))), QByteArrayLiteral("first"));
        EXPECT_NE(identity(top + QStringLiteral("h")), identity(top + QStringLiteral("r")));
        EXPECT_EQ(readAll(path(QStringLiteral("victim"))), QByteArrayLiteral("outside"));
        QStringList names =
            QDir(path(top)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        EXPECT_EQ(names, (QStringList{"a", "b", "h", "r", "sub"})) << "no temporary name left";
    }
}

// A folder's mode comes from its entry wherever the entry stands, after its
// contents too (as bsdtar writes 7z archives), under the umask and without
// set-id bits; a read-only folder still gets its contents.
TEST_F(ArchiveCopyOutTest, FoldersGetTheirModesAfterTheirContents)
{
    const char* const script = R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz" if sys.argv[1].endswith(".gz") else "w") as t:
    def add(name, data=b"", mode=0o644, kind=tarfile.REGTYPE):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.size = len(data)
        info.mode = mode
        t.addfile(info, io.BytesIO(data))
    add("priv700/in.txt", b"in")
    add("priv700", mode=0o700, kind=tarfile.DIRTYPE)
    add("setid", mode=0o6775, kind=tarfile.DIRTYPE)
    add("setid/s.txt", b"s")
    add("ro", mode=0o555, kind=tarfile.DIRTYPE)
    add("ro/r.txt", b"r")
)";
    const QString tarGz = python(QStringLiteral("modes.tar.gz"), script);
    python(QStringLiteral("modes.tar"), script);
    run(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                                   path(QStringLiteral("modes.7z")), QStringLiteral("@modes.tar")});
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const QString& archive : {tarGz, path(QStringLiteral("modes.7z"))}) {
        SCOPED_TRACE(archive.toStdString());
        const QString out = QStringLiteral("out-") + QFileInfo(archive).suffix();
        makeFolder(path(out));
        mivtest::PresentedErrors shown;
        unpack(archive, out);
        EXPECT_EQ(texts(shown), QStringList());
        const auto mode = [&](const char* name) {
            struct stat info
            {};
            return plat::Path::lstat(path(out + QLatin1Char('/') + QString::fromLatin1(name)), &info) == 0
                       ? info.st_mode & 07777
                       : mode_t(0);
        };
        EXPECT_EQ(mode("priv700"), 0700 & ~mask);
        EXPECT_EQ(mode("setid"), 0775 & ~mask);
        EXPECT_EQ(mode("ro"), 0555 & ~mask);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/priv700/in.txt"))), QByteArrayLiteral("in"));
        EXPECT_EQ(readAll(path(out + QStringLiteral("/ro/r.txt"))), QByteArrayLiteral("r"));
        ::chmod(plat::Path::toNative(path(out + QStringLiteral("/ro"))).constData(), 0755);
    }
}

// An archive that yields no entries unpacks nothing, and the archive file
// itself is never copied instead: an empty one says so, a broken one why,
// each once.
TEST_F(ArchiveCopyOutTest, ArchivesWithoutEntriesUnpackNothing)
{
    python(QStringLiteral("empty.zip"), "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()");
    python(QStringLiteral("empty.tar.gz"), "import sys, tarfile\ntarfile.open(sys.argv[1], 'w:gz').close()");
    python(QStringLiteral("empty.tar"), "import sys, tarfile\ntarfile.open(sys.argv[1], 'w').close()");
    run(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                                   path(QStringLiteral("empty.7z")), QStringLiteral("@empty.tar")});
    write(path(QStringLiteral("fake.zip")), QByteArrayLiteral("this is not a zip archive at all"));
    const QString full = python(QStringLiteral("full.zip"), kOkAndSub);
    write(path(QStringLiteral("truncated.zip")), readAll(full).left(40));
    const struct
    {
        const char* archive;
        const char* said;
    } cases[] = {{"empty.zip", "“empty.zip” is empty: there is nothing to unpack."},
                 {"empty.tar.gz", "“empty.tar.gz” is empty: there is nothing to unpack."},
                 {"empty.7z", "“empty.7z” is empty: there is nothing to unpack."},
                 {"fake.zip", "Not a zip archive"},
                 {"truncated.zip", "Not a zip archive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const QString folder = QStringLiteral("out-") + QString::fromLatin1(c.archive);
        makeFolder(path(folder));
        mivtest::PresentedErrors shown;
        EXPECT_EQ(unpack(path(QString::fromLatin1(c.archive)), folder), nullptr);
        EXPECT_EQ(entries(folder), QStringList());
        const QStringList said = texts(shown);
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said.first().contains(QString::fromUtf8(c.said))) << said.first().toStdString();
    }
}

// A zip whose entries share their data (a bomb of overlapping entries) is
// refused before anything is written; what zip programs write is not.
TEST_F(ArchiveCopyOutTest, OverlappingZipEntriesAreRefused)
{
    const QString overlapping = python(QStringLiteral("overlap.zip"), R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", b"\0" * 100000)
    z.writestr("b.bin", b"\0" * 100000)
data = bytearray(open(sys.argv[1], "rb").read())
# The second central record points at the first entry's local record.
second = data.find(b"PK\x01\x02", data.find(b"PK\x01\x02") + 4)
struct.pack_into("<I", data, second + 42, 0)
open(sys.argv[1], "wb").write(data)
)");
    EXPECT_EQ(MivZipLayout::overlappingEntry(overlapping), QByteArray("b.bin"));
    EXPECT_EQ(MivZipLayout::overlappingEntry(readAll(overlapping)), QByteArray("b.bin"));
    makeFolder(path(QStringLiteral("out")));
    mivtest::PresentedErrors shown;
    EXPECT_EQ(unpack(overlapping, QStringLiteral("out")), nullptr);
    EXPECT_EQ(entries(QStringLiteral("out")), QStringList());
    const QStringList said = texts(shown);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("zip bomb"))) << said.first().toStdString();

    // Archives the tools write: with zip64 records, and with bytes before
    // the archive (a program that unpacks itself).
    const QString zip64 = python(QStringLiteral("zip64.zip"), R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(3):
        with z.open("f%d.txt" % i, "w", force_zip64=True) as f:
            f.write(b"x" * 1000)
)");
    EXPECT_EQ(MivZipLayout::overlappingEntry(zip64), std::nullopt);
    makeFolder(path(QStringLiteral("tree/d")));
    write(path(QStringLiteral("tree/a.txt")), QByteArrayLiteral("a"));
    write(path(QStringLiteral("tree/d/b.txt")), QByteArrayLiteral("b"));
    run(QStringLiteral("zip"),
        {QStringLiteral("-q"), QStringLiteral("-r"), path(QStringLiteral("plain.zip")), QStringLiteral(".")},
        path(QStringLiteral("tree")));
    EXPECT_EQ(MivZipLayout::overlappingEntry(path(QStringLiteral("plain.zip"))), std::nullopt);
    write(path(QStringLiteral("sfx.zip")), QByteArray(5000, 'S') + readAll(path(QStringLiteral("plain.zip"))));
    EXPECT_EQ(MivZipLayout::overlappingEntry(path(QStringLiteral("sfx.zip"))), std::nullopt);
}

// Before writing, what the archive unpacks to is set against the room on
// the destination's disk and the user is asked; unpacking anyway stops at
// the first file that finds the disk full, with one error.
TEST_F(ArchiveCopyOutTest, UnpackingMoreThanTheDiskHoldsAsksAndStopsOnce)
{
    mivtest::ScopedTmpfs disk(path(QStringLiteral("disk")), QStringLiteral("1M"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const QString bomb = python(QStringLiteral("bomb.zip"), R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(4):
        z.writestr("big%d.bin" % i, b"\0" * (3 * 1024 * 1024))
    z.writestr("d/more.bin", b"\0" * (3 * 1024 * 1024))
)");
    ASSERT_LT(QFileInfo(bomb).size(), 200000);
    {
        mivtest::PresentedErrors shown;
        mivtest::PresetAlertResponder responder;
        responder.pressButton(1);
        EXPECT_EQ(unpack(bomb, QStringLiteral("disk")), nullptr);
        ASSERT_EQ(responder.seen().size(), 1u);
        const QString question = responder.seen().front().texts.join(QLatin1Char(' '));
        EXPECT_TRUE(question.contains(QStringLiteral("“bomb.zip” unpacks to"))) << question.toStdString();
        EXPECT_EQ(entries(QStringLiteral("disk")), QStringList());
        EXPECT_EQ(texts(shown), QStringList()) << "the answer was no: nothing more to say";
    }
    mivtest::PresentedErrors shown;
    mivtest::PresetAlertResponder responder;
    responder.pressButton(0);
    EXPECT_EQ(unpack(bomb, QStringLiteral("disk")), nullptr);
    EXPECT_EQ(responder.seen().size(), 1u);
    const QStringList said = texts(shown);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("the disk is full"))) << said.first().toStdString();
    EXPECT_FALSE(said.first().contains(QStringLiteral(".mivo-tmp"))) << said.first().toStdString();
}

// The same for the archive library's formats: a 7z, whose sizes are known
// before anything is written, asks first, and Return answers no; a tar.gz,
// whose sizes are known only at its end, stops at the first file that finds
// the disk full, says so naming it, and leaves nothing.
TEST_F(ArchiveCopyOutTest, ToolkitArchivesAskFirstOrStopAtTheFullDisk)
{
    mivtest::ScopedTmpfs disk(path(QStringLiteral("disk")), QStringLiteral("1M"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    const char* const script = R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz" if sys.argv[1].endswith(".gz") else "w") as t:
    for name in ("top/small.txt", "top/big.bin"):
        data = b"s" if name.endswith(".txt") else b"\0" * (3 * 1024 * 1024)
        info = tarfile.TarInfo(name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
)";
    const QString tarGz = python(QStringLiteral("big.tar.gz"), script);
    python(QStringLiteral("big.tar"), script);
    run(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-cf"),
                                   path(QStringLiteral("big.7z")), QStringLiteral("@big.tar")});
    {
        mivtest::PresentedErrors shown;
        mivtest::PresetAlertResponder responder;
        responder.pressReturn();
        EXPECT_EQ(unpack(path(QStringLiteral("big.7z")), QStringLiteral("disk")), nullptr);
        ASSERT_EQ(responder.seen().size(), 1u);
        const QString question = responder.seen().front().texts.join(QLatin1Char(' '));
        EXPECT_TRUE(question.contains(QStringLiteral("“big.7z” unpacks to"))) << question.toStdString();
        EXPECT_EQ(entries(QStringLiteral("disk")), QStringList()) << "Return answers no";
        EXPECT_EQ(texts(shown), QStringList());
    }
    mivtest::PresentedErrors shown;
    mivtest::PresetAlertResponder responder;
    EXPECT_EQ(unpack(tarGz, QStringLiteral("disk")), nullptr);
    EXPECT_EQ(responder.seen().size(), 0u) << "nothing to compare before the end of a tar.gz";
    EXPECT_EQ(entries(QStringLiteral("disk")), QStringList());
    const QStringList said = texts(shown);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("the disk is full"))) << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("“top/big.bin”"))) << said.first().toStdString();
    EXPECT_FALSE(said.first().contains(QStringLiteral(".mivo-tmp"))) << said.first().toStdString();
}

// A damaged entry (a 7z entry whose checksum does not match, an entry cut
// short) fails, names itself and leaves no file: never a file of the wrong
// bytes reported as unpacked.
TEST_F(ArchiveCopyOutTest, DamagedEntriesFailAndLeaveNoFile)
{
    write(path(QStringLiteral("data.txt")), QByteArray(1000, 'A'));
    write(path(QStringLiteral("other.txt")), QByteArrayLiteral("other"));
    run(QStringLiteral("bsdtar"),
        {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("--options"),
         QStringLiteral("7zip:compression=store"), QStringLiteral("-cf"), path(QStringLiteral("good.7z")),
         QStringLiteral("data.txt"), QStringLiteral("other.txt")});
    QByteArray bytes = readAll(path(QStringLiteral("good.7z")));
    bytes[bytes.indexOf(QByteArray(16, 'A')) + 10] = 'B';
    write(path(QStringLiteral("bad.7z")), bytes);

    for (const bool byPlugin : {true, false}) {
        SCOPED_TRACE(byPlugin ? "unpacked by the plug-in" : "copied entry by entry");
        const QString folder = byPlugin ? QStringLiteral("out1") : QStringLiteral("out2");
        makeFolder(path(folder));
        // A name taken in the target makes the entries go one by one.
        if (!byPlugin)
            write(path(folder + QStringLiteral("/other.txt")), QByteArrayLiteral("mine"));
        mivtest::PresentedErrors shown;
        EXPECT_EQ(unpack(path(QStringLiteral("bad.7z")), folder), nullptr);
        EXPECT_FALSE(QFileInfo(path(folder + QStringLiteral("/data.txt"))).isFile());
        const QStringList said = texts(shown);
        ASSERT_FALSE(said.isEmpty());
        EXPECT_TRUE(said.first().contains(QStringLiteral("“data.txt” is damaged"))) << said.first().toStdString();
    }
}

// An entry whose path the local file system cannot hold is left out and
// named, never silently missing; the rest comes out.
TEST_F(ArchiveCopyOutTest, EntriesDeeperThanThePathLimitAreNamed)
{
    const QString zip = python(QStringLiteral("deep.zip"), R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("top.txt", "t")
    z.writestr("d/" + "abc/" * 1100 + "x.txt", "deep")
    z.writestr("long-" + "n" * 300, "long name")
)");
    makeFolder(path(QStringLiteral("out")));
    mivtest::PresentedErrors shown;
    unpack(zip, QStringLiteral("out"));
    EXPECT_EQ(readAll(path(QStringLiteral("out/top.txt"))), QByteArrayLiteral("t"));
    const QStringList said = texts(shown);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("2 whose names or paths are longer than the file system allows")))
        << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("“long-nnn"))) << said.first().toStdString();
}

// A destination folder gone before the copy is named as what is missing,
// whatever the source: never "Source file not found" with its code.
TEST_F(ArchiveCopyOutTest, AVanishedDestinationFolderIsNamed)
{
    const QString zip = python(QStringLiteral("a.zip"), kOkAndSub);
    write(path(QStringLiteral("local.txt")), QByteArrayLiteral("local"));
    const struct
    {
        const char* name;
        std::function<void(const QString& folder)> copy;
    } ways[] = {
        {"an entry of a zip", [&](const QString& folder) { copyEntry(zip, QStringLiteral("ok.txt"), folder); }},
        {"a local file",
         [&](const QString& folder) {
             const MivFileDataPtr source = item(path(QStringLiteral("local.txt")));
             const MivFileDataPtr target = item(path(folder));
             mivtest::onWorker([&] { return MivFileManager::copyFile(source, target, QString(), true, QString()); });
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        makeFolder(path(QStringLiteral("gone")));
        const MivFileDataPtr folder = item(path(QStringLiteral("gone")));
        ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
        mivtest::PresentedErrors shown;
        way.copy(QStringLiteral("gone"));
        const QString said = texts(shown).join(QLatin1Char('\n'));
        EXPECT_FALSE(said.isEmpty());
        EXPECT_FALSE(said.contains(QStringLiteral("Source file not found"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("-43"))) << said.toStdString();
        EXPECT_TRUE(said.contains(path(QStringLiteral("gone")))) << said.toStdString();
    }
}

// What a folder holds, by path below it: kind, mode, bytes or link text,
// and a file's modification time.
std::map<std::string, std::string> treeOf(const QString& folder)
{
    std::map<std::string, std::string> tree;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString at = walk.next();
        struct stat info
        {};
        if (plat::Path::lstat(at, &info) != 0)
            continue;
        std::string what = std::to_string(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            char text[4096];
            const ssize_t length = ::readlink(plat::Path::toNative(at).constData(), text, sizeof text);
            what += " -> " + std::string(text, size_t(std::max<ssize_t>(length, 0)));
        } else if (S_ISREG(info.st_mode)) {
            QFile file(at);
            what += " " + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?")).left(40).toStdString()
                    + " @" + std::to_string(info.st_mtim.tv_sec);
        }
        tree.emplace(at.mid(folder.size() + 1).toStdString(), what);
    }
    return tree;
}

// Entries of every kind, mode and date, hostile ones too, and a second top
// name a test can take in the target.
const char* const kUnpackedAlike = R"(
import sys, zipfile
def add(z, name, data, mode, kind=0o100000, date=(2020, 1, 2, 3, 4, 6)):
    info = zipfile.ZipInfo(name, date_time=date)
    info.create_system = 3
    info.external_attr = ((kind | mode) << 16) | (0x10 if kind == 0o040000 else 0)
    z.writestr(info, data)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    add(z, "top/", "", 0o700, 0o040000)
    add(z, "top/run.sh", "#!/bin/sh\n", 0o755)
    add(z, "top/ro.txt", "ro", 0o444)
    add(z, "top/suid", "s", 0o6755)
    add(z, "top/rodir/", "", 0o555, 0o040000)
    add(z, "top/rodir/in.txt", "in", 0o644)
    add(z, "top/sub/deep.txt", "deep" * 1000, 0o640, date=(2001, 2, 3, 4, 5, 6))
    add(z, "top/l", "sub/deep.txt", 0o777, 0o120000)
    add(z, "top/dl", "sub", 0o777, 0o120000)
    add(z, "top/out", "../../x", 0o777, 0o120000)
    add(z, "top/dl/below.txt", "below", 0o644)
    add(z, "top/" + "n" * 300, "long name", 0o644)
    info = zipfile.ZipInfo("top/dos.txt", date_time=(2019, 5, 6, 7, 8, 10))
    info.create_system = 0
    z.writestr(info, "dos")
    add(z, "../evil.txt", "evil", 0o644)
    add(z, "other.txt", "other", 0o644)
)";

// A zip unpacked in one pass where no top name is taken gives the tree and
// the message a copy of its entries one by one gives (names, kinds, modes
// under the umask, bytes, link texts, dates), and reads the archive
// without a copy's reader per operation.
TEST_F(ArchiveCopyOutTest, AZipUnpacksInOnePassAsItsEntriesCopyOut)
{
    const QString zip = python(QStringLiteral("alike.zip"), kUnpackedAlike);
    const mode_t mask = ::umask(0);
    ::umask(mask);

    makeFolder(path(QStringLiteral("one")));
    const int readersBefore = MivZipSharedReader::madeCount();
    QStringList saidInOnePass;
    {
        mivtest::PresentedErrors shown;
        unpack(zip, QStringLiteral("one"));
        saidInOnePass = texts(shown);
    }
    EXPECT_EQ(MivZipSharedReader::madeCount(), readersBefore) << "no copy of entries one by one";

    // A top name taken in the target: the entries are copied one by one.
    makeFolder(path(QStringLiteral("two")));
    write(path(QStringLiteral("two/other.txt")), QByteArrayLiteral("mine"));
    QStringList saidOneByOne;
    {
        mivtest::PresentedErrors shown;
        unpack(zip, QStringLiteral("two"));
        saidOneByOne = texts(shown);
    }
    EXPECT_GT(MivZipSharedReader::madeCount(), readersBefore);

    ASSERT_EQ(saidInOnePass.size(), 1) << saidInOnePass.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(saidInOnePass, saidOneByOne);
    for (const char* part : {"4 entries were left out", "“../evil.txt”", "1 link that leads outside", "“top/out”",
                             "1 stored below a link (“top/dl/below.txt”)", "longer than the file system allows"})
        EXPECT_TRUE(saidInOnePass.first().contains(QString::fromUtf8(part)))
            << part << " in " << saidInOnePass.first().toStdString();

    const std::map<std::string, std::string> inOnePass = treeOf(path(QStringLiteral("one")));
    EXPECT_EQ(inOnePass, treeOf(path(QStringLiteral("two"))));
    const auto modeOf = [&](const char* name) {
        struct stat info
        {};
        return plat::Path::lstat(path(QStringLiteral("one/") + QLatin1String(name)), &info) == 0 ? info.st_mode & 07777
                                                                                                : mode_t(07777);
    };
    EXPECT_EQ(modeOf("top"), 0700 & ~mask);
    EXPECT_EQ(modeOf("top/run.sh"), 0755 & ~mask);
    EXPECT_EQ(modeOf("top/ro.txt"), 0444 & ~mask);
    EXPECT_EQ(modeOf("top/suid"), 0755 & ~mask) << "no set-id bits";
    EXPECT_EQ(modeOf("top/rodir"), 0755 & ~mask) << "a folder stays open to its owner";
    EXPECT_EQ(modeOf("top/dos.txt"), 0644 & ~mask);
    EXPECT_EQ(linkText(path(QStringLiteral("one/top/l"))), QByteArrayLiteral("sub/deep.txt"));
    EXPECT_EQ(linkText(path(QStringLiteral("one/top/dl"))), QByteArrayLiteral("sub"));
    EXPECT_EQ(readAll(path(QStringLiteral("one/top/l"))), QByteArray("deep").repeated(1000));
    EXPECT_FALSE(isLink(path(QStringLiteral("one/top/out"))));
    // A zip's dates are local times.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("one/top/sub/deep.txt"))).lastModified(),
              QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(entries(QStringLiteral("one")), (QStringList{"other.txt", "top"})) << "no hidden folder left";
}

// An entry a copy settles by asking or telling the user (a damaged one) is
// handed back by the one-pass unpacking, so the user meets what a copy of
// the entries gives, and no part of the damaged file stays, nor the hidden
// folder.
TEST_F(ArchiveCopyOutTest, ADamagedZipEntryIsToldAsACopyTellsIt)
{
    // One byte of the entry's data flipped, stored and deflated.
    const char* const script = R"(
import os, sys, zipfile
method = zipfile.ZIP_DEFLATED if "deflated" in sys.argv[1] else zipfile.ZIP_STORED
with zipfile.ZipFile(sys.argv[1], "w", method) as z:
    z.writestr("top/good.txt", "good")
    z.writestr("top/bad.txt", bytes(range(256)) * 4 + os.urandom(4000))
    z.writestr("top/later.txt", "later")
    z.writestr("other.txt", "other")
data = bytearray(open(sys.argv[1], "rb").read())
data[data.find(b"top/bad.txt") + len("top/bad.txt") + 2500] ^= 0x55
open(sys.argv[1], "wb").write(data)
)";
    for (const char* name : {"stored.zip", "deflated.zip"}) {
        SCOPED_TRACE(name);
        const QString zip = python(QString::fromLatin1(name), script);
        QStringList said[2];
        for (const int way : {0, 1}) {
            SCOPED_TRACE(way == 0 ? "into an empty folder" : "beside a taken name");
            const QString folder = QStringLiteral("out-%1-%2").arg(QLatin1String(name)).arg(way);
            makeFolder(path(folder));
            if (way == 1)
                write(path(folder + QStringLiteral("/other.txt")), QByteArrayLiteral("mine"));
            mivtest::PresentedErrors shown;
            unpack(zip, folder);
            said[way] = texts(shown);
            EXPECT_FALSE(QFileInfo::exists(path(folder + QStringLiteral("/top/bad.txt"))));
            EXPECT_EQ(readAll(path(folder + QStringLiteral("/other.txt"))), QByteArrayLiteral("other"));
            EXPECT_EQ(entries(folder), (QStringList{"other.txt", "top"})) << "no hidden folder left";
        }
        EXPECT_EQ(said[0], said[1]);
        EXPECT_TRUE(said[0].join(QLatin1Char('|')).contains(QLatin1String("top/bad.txt")))
            << said[0].join(QLatin1Char('|')).toStdString();
    }
}

// What the unpacking asks of the operation's worker, kept for the test: it
// says cancelled after a number of questions.
class RecordingHandler : public IDecompressHandler
{
public:
    explicit RecordingHandler(int answersBeforeCancel)
        : m_answersBeforeCancel(answersBeforeCancel)
    {
    }
    bool cancelled() const override { return m_asked.fetch_add(1) >= m_answersBeforeCancel; }
    void updateStatusWithMessage(const QString& message, quint64 bytesCompleted) override
    {
        ++reports;
        lastMessage = message;
        lastBytes = bytesCompleted;
    }
    void entriesLeftOut(const MivSkippedEntries& entries) override { leftOut.addAll(entries); }

    int reports = 0;
    QString lastMessage;
    quint64 lastBytes = 0;
    MivSkippedEntries leftOut;

private:
    const int m_answersBeforeCancel;
    mutable std::atomic<int> m_asked{0};
};

// The one-pass unpacking reports its progress to the end, stops at a
// cancel leaving nothing in the target, and hands an archive with an
// encrypted entry back untouched (its password is asked as its copy
// starts).
TEST_F(ArchiveCopyOutTest, AZipUnpackingReachesTheEndStopsAtACancelAndHandsBackWhatItCannotRead)
{
    const QString zip = python(QStringLiteral("many.zip"), R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(40):
        z.writestr("top/d%d/f%d.txt" % (i % 4, i), "x" * (100 + i))
)");
    quint64 total = 0;
    for (int i = 0; i < 40; ++i)
        total += quint64(100 + i);
    makeFolder(path(QStringLiteral("secret")));
    write(path(QStringLiteral("secret/s.txt")), QByteArrayLiteral("secret"));
    run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pw"),
                                path(QStringLiteral("secret.zip")), QStringLiteral("s.txt")},
        path(QStringLiteral("secret")));

    const struct
    {
        const char* name;
        QString archive;
        int answersBeforeCancel;
        MivStagedUnpack::Outcome outcome;
    } cases[] = {
        {"to the end", zip, 1000000, MivStagedUnpack::Outcome::Done},
        {"cancelled on the way", zip, 20, MivStagedUnpack::Outcome::Failed},
        {"encrypted", path(QStringLiteral("secret.zip")), 1000000, MivStagedUnpack::Outcome::Declined},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("target%1").arg(n++);
        makeFolder(path(folder));
        MivZipArchivePlugin plugin;
        const MivFileDataPtr archive = item(c.archive);
        const MivFileDataPtr root = plugin.goInside(archive);
        ASSERT_NE(root, nullptr);
        const auto handler = std::make_shared<RecordingHandler>(c.answersBeforeCancel);
        const MivStagedUnpack::Outcome outcome =
            MivStagedUnpack::unpack(plugin, archive, root, item(path(folder)), handler);
        root->close();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(handler->leftOut.count(), 0);
        if (c.outcome == MivStagedUnpack::Outcome::Done) {
            EXPECT_EQ(handler->lastBytes, total) << "the progress reaches the end";
            EXPECT_FALSE(handler->lastMessage.isEmpty());
            EXPECT_EQ(readAll(path(folder + QStringLiteral("/top/d3/f39.txt"))), QByteArray(139, 'x'));
        } else {
            EXPECT_EQ(entries(folder), QStringList()) << "nothing half-written, no hidden folder";
        }
    }
}

// A link whose text is longer than the system keeps as a link's (5,000
// bytes, climbing nowhere) is left out as one leading out, counted and
// named, on every way out: unpacked in one pass and entry by entry, copied
// out of the panel; viewing it tells nothing. It used to give the system's
// "File name too long" and go uncounted.
TEST_F(ArchiveCopyOutTest, ALinkTooLongToBeOneIsLeftOutAsLeadingOut)
{
    const QString zip = python(QStringLiteral("longlink.zip"), R"(
import sys, zipfile
def link(z, name, text):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    z.writestr(info, text)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("top/ok.txt", "ok")
    link(z, "top/long", "b" * 5000)
    link(z, "top/fine", "ok.txt")
)");
    const std::string said = "1 entry was left out: 1 link that leads outside the destination folder (“top/long”).";
    const std::map<std::string, std::string> made{
        {"top", "folder"}, {"top/fine", "-> ok.txt"}, {"top/ok.txt", "ok"}};
    expectUnpackedBothWays(QStringLiteral("longlink.zip"), said, made);

    MivZipArchivePlugin opener;
    const MivFileDataPtr root = opener.goInside(item(zip));
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr top = mivtest::listedChild(root, QStringLiteral("top"));
    ASSERT_NE(top, nullptr);
    {
        SCOPED_TRACE("the folder copied out of the panel");
        makeFolder(path(QStringLiteral("copied")));
        mivtest::PresentedErrors shown;
        const MivFileDataPtr target = item(path(QStringLiteral("copied")));
        mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), said);
        EXPECT_EQ(madeIn(QStringLiteral("copied")), made);
    }
    {
        SCOPED_TRACE("the link viewed");
        const MivFileDataPtr link = mivtest::listedChild(top, QStringLiteral("long"));
        ASSERT_NE(link, nullptr);
        mivtest::PresentedErrors shown;
        const MivFileDataPtr local = mivtest::onWorker([&] { return MivFileManager::localFileFor(link, false); });
        EXPECT_EQ(local, nullptr);
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), "");
    }
    root->close();
}

// An entry whose kind and record disagree, a folder that carries bytes, is
// made as a folder and told as left out on every way out, from a zip and
// from a 7z (made by bsdtar with a file there, whose header is then marked
// a folder): a 7z came out as an empty folder with nothing said.
TEST_F(ArchiveCopyOutTest, AFolderEntryThatCarriesDataIsTold)
{
    python(QStringLiteral("carries.zip"), R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("top/ok.txt", "ok")
    z.writestr("top/d/", "bytes a folder cannot hold")
)");
    python(QStringLiteral("carries.7z"), R"(
import io, struct, subprocess, sys, tarfile, zlib
with tarfile.open(sys.argv[1] + ".tar", "w") as t:
    for name, data, mode in (("top/ok.txt", b"ok", 0o644), ("top/d", b"bytes a folder cannot hold", 0o600)):
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.mode = mode
        t.addfile(info, io.BytesIO(data))
subprocess.run(["bsdtar", "--format", "7zip", "--options", "7zip:compression=store", "-cf", sys.argv[1],
                "@" + sys.argv[1] + ".tar"], check=True)
b = bytearray(open(sys.argv[1], "rb").read())
# Attributes: the high half the mode, 0x8000 that it is there, 0x10 a folder.
file_attribute = struct.pack("<I", (0o100600 << 16) | 0x8020)
assert b.count(file_attribute) == 1
at = b.index(file_attribute)
b[at:at + 4] = struct.pack("<I", (0o040700 << 16) | 0x8010)
offset, size = struct.unpack_from("<QQ", b, 12)
struct.pack_into("<I", b, 28, zlib.crc32(bytes(b[32 + offset:32 + offset + size])))
struct.pack_into("<I", b, 8, zlib.crc32(bytes(b[12:32])))
open(sys.argv[1], "wb").write(b)
)");
    const std::string said = "1 entry was left out: 1 folder entry that carries data (“top/d”).";
    const std::map<std::string, std::string> made{{"top", "folder"}, {"top/d", "folder"}, {"top/ok.txt", "ok"}};
    for (const char* name : {"carries.zip", "carries.7z"}) {
        SCOPED_TRACE(name);
        const QString archive = QString::fromLatin1(name);
        expectUnpackedBothWays(archive, said, made);
        const std::shared_ptr<IMivArchivePlugin> opener =
            archive.endsWith(QLatin1String(".zip"))
                ? std::shared_ptr<IMivArchivePlugin>(std::make_shared<MivZipArchivePlugin>())
                : plugin(QStringLiteral("zip7"));
        ASSERT_NE(opener, nullptr);
        const MivFileDataPtr root = opener->goInside(item(path(archive)));
        ASSERT_NE(root, nullptr);
        const MivFileDataPtr top = mivtest::listedChild(root, QStringLiteral("top"));
        ASSERT_NE(top, nullptr);
        const QString copied = archive + QStringLiteral("-copied");
        makeFolder(path(copied));
        mivtest::PresentedErrors shown;
        const MivFileDataPtr target = item(path(copied));
        mivtest::onWorker([&] { return MivFileManager::copyFile(top, target, QString(), true, QString()); });
        EXPECT_EQ(texts(shown).join(QLatin1Char('\n')).toStdString(), said);
        EXPECT_EQ(madeIn(copied), made);
        root->close();
    }
}

// The rule for a stored link text: it may climb only as far as its folder
// lies below the destination, and only before it names a folder.
TEST(ArchiveLinkText, StaysInsideTheDestination)
{
    const struct
    {
        const char* name;
        const char* text;
        int depth;
        bool inside;
    } cases[] = {
        {"a name beside it", "x.txt", 0, true},
        {"down into a folder", "sub/x.txt", 0, true},
        {"up to the top", "..", 1, true},
        {"up and down", "../sub/x.txt", 1, true},
        {"up past the top", "../x", 0, false},
        {"absolute", "/etc/passwd", 3, false},
        {"climbing after a name", "sub/../..", 5, false},
        {"climbing after a name inside", "sub/../x", 5, false},
        {"dots and slashes", "./sub//x/", 0, true},
        {"empty", "", 2, false},
    };
    // The longest text a link holds, and one byte more.
    const QString longest = QStringLiteral("a/").repeated(2047) + QStringLiteral("b");
    EXPECT_TRUE(MivLinkText::staysInside(longest, 0));
    EXPECT_FALSE(MivLinkText::staysInside(longest + QStringLiteral("c"), 0));
    for (const auto& c : cases)
        EXPECT_EQ(MivLinkText::staysInside(QString::fromUtf8(c.text), c.depth), c.inside) << c.name;
    EXPECT_FALSE(MivLinkText::staysInside(QStringLiteral("..") + QChar(0) + QStringLiteral("x"), 0)) << "NUL";

    EXPECT_EQ(MivLinkText::relativeInside(QStringLiteral("/r/t/a"), QStringLiteral("/r/t/b/f"), QStringLiteral("/r/t")),
              QStringLiteral("../b/f"));
    EXPECT_EQ(MivLinkText::relativeInside(QStringLiteral("/r/t"), QStringLiteral("/r/t"), QStringLiteral("/r/t")),
              QStringLiteral("."));
    EXPECT_TRUE(
        MivLinkText::relativeInside(QStringLiteral("/r/t/a"), QStringLiteral("/r/x"), QStringLiteral("/r/t")).isNull());
}

// The one message: counts by reason, the first few names, control
// characters written out.
TEST(ArchiveSkippedEntries, OneMessageNamesTheFirstFew)
{
    MivSkippedEntries skipped;
    EXPECT_FALSE(skipped.summary());
    skipped.add(MivSkippedEntries::Reason::LinkLeavesFolder, QStringLiteral("a"));
    EXPECT_EQ(skipped.summary().localizedDescription(),
              QStringLiteral("1 entry was left out: 1 link that leads outside the destination folder (“a”)."));
    for (const char* name : {"b", "c", "d"})
        skipped.add(MivSkippedEntries::Reason::UnsafeName, QString::fromLatin1(name));
    skipped.add(MivSkippedEntries::Reason::UnsafeName, 10, {QStringLiteral("bad\nname")});
    const plat::Error summary = skipped.summary();
    EXPECT_EQ(summary.code(), MivSkippedEntries::kErrorCode);
    EXPECT_EQ(
        summary.localizedDescription(),
        QStringLiteral("14 entries were left out: 13 whose names lead outside the destination folder or are no "
                       "valid names (“b”, “c”, “d”, …); 1 link that leads outside the destination folder (“a”)."));
    EXPECT_EQ(MivSkippedEntries::shownName(QStringLiteral("bad\nname")), QStringLiteral("bad\\x0aname"));
}

} // namespace
