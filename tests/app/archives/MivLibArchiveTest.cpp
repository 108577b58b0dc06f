/*
 * Puts the libarchive-backed plug-ins, reader and writer through detection, listing, copying out,
 * unpacking, adding, deleting and failure. The archives are made on the spot by command-line
 * tools, and results are checked from two sides: through the program's own tree, and through
 * bsdtar or the raw bytes on disk. A typical test builds src, packs it, enters the archive through
 * a plug-in, acts on the entries and closes the root. Errors shown to the user gather in a shared
 * list that other threads may fill, so tests clear it before a step and wait for it afterwards.
 */
#include "app/archives/ArchiveOperationsTest.h"
#include "FileData/IMivRemovable.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/archives/MivLibArchiveReader.h"
#include "app/archives/MivLibArchiveRoot.h"
#include "app/archives/MivLibArchiveWriter.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/operations/CopierTestSupport.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "platform/Path.h"
#include "support/CapturedLog.h"
#include "support/ListedChild.h"
#include "support/OnWorker.h"
#include "support/QtPrinters.h"
#include "support/RewriteInPlace.h"
#include "support/ScopedTmpfs.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Archives made here by bsdtar (and gzip), plus an RPM put together from
// its parts around a cpio payload made by bsdtar. No free program writes
// RAR, so RAR is read in the program only from what users bring.
class LibArchiveTest : public archivetest::ArchiveOperationsTest
{
protected:
    void SetUp() override
    {
        ArchiveOperationsTest::SetUp();
        recordShownErrors();
    }


    // Returns void because ASSERT_ macros can only leave a function that returns nothing. They
    // leave this helper and not the test: after a program that failed, pack() still hands back its
    // path and the test goes on until a later check stops it. An empty folder means the program
    // runs in the test's own folder.
    void run(const QString& program, const QStringList& arguments, const QString& folder = QString())
    {
        QProcess process;
        process.setWorkingDirectory(folder.isEmpty() ? path(QStringLiteral(".")) : folder);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
    }

    // A small tree: src/a.txt, src/docs/b.bin (patterned), src/docs/ж.txt,
    // src/.hidden and src/to-docs -> docs.
    void makeSource()
    {
        // The folder comes before the files, since the writes below put files both in src and in
        // src/docs.
        makeFolder(path(QStringLiteral("src/docs")));
        write(path(QStringLiteral("src/a.txt")), QByteArrayLiteral("alpha"));
        write(path(QStringLiteral("src/docs/b.bin")), pattern(70000));
        write(path(QStringLiteral("src/docs/ж.txt")), QByteArrayLiteral("zhe"));
        write(path(QStringLiteral("src/.hidden")), QByteArrayLiteral("h"));
        // The target is relative, so the link leads to the docs beside it wherever the tree ends
        // up: in src, inside an archive, or in the folder it is unpacked to.
        link(QStringLiteral("docs"), path(QStringLiteral("src/to-docs")));
    }
    // bsdtar with the options, run in src, over the names.
    QString pack(const QString& name, const QStringList& options, const QStringList& names)
    {
        // The archive's place is worked out against the test's folder, while the program runs in
        // src. The stored names are therefore relative to src, a.txt and not src/a.txt, and src
        // has to exist before this is called.
        const QString at = path(name);
        run(QStringLiteral("bsdtar"), options + QStringList{QStringLiteral("-f"), at} + names,
            path(QStringLiteral("src")));
        return at;
    }
    // Joins the lead, two headers and the payload by hand. The lead is 96 bytes and the header
    // block 16, put in twice, so the gzip-compressed cpio starts at byte 96 + 16 + 16 = 128. The
    // payload holds a.txt and docs only, which is why tests expect neither .hidden nor to-docs in
    // an RPM. It leaves payload.cpio.gz in the test's folder, and a second call writes over it.
    QString makeRpm(const QString& name)
    {
        const QString payload = pack(QStringLiteral("payload.cpio.gz"),
                                     {QStringLiteral("--format"), QStringLiteral("newc"), QStringLiteral("-cz")},
                                     {QStringLiteral("a.txt"), QStringLiteral("docs")});
        QByteArray lead(96, '\0');
        lead.replace(0, 6, QByteArray::fromHex("edabeedb0300"));
        lead[7] = 1;
        lead.replace(10, 8, "test-1.0");
        lead[77] = 1;
        lead[79] = 5;
        const QByteArray header = QByteArray::fromHex("8eade80100000000") + QByteArray(8, '\0');
        write(path(name), lead + header + header + readAll(payload));
        return path(name);
    }

    // Uses EXPECT_ because it returns a value, so a null root is recorded as a failure but still
    // handed back: callers assert on it before use. A null plug-in gives null as well. The caller
    // closes the root when done.
    std::shared_ptr<MivArchiveTreeRoot> open(const std::shared_ptr<MivLibArchivePlugin>& by, const QString& archivePath)
    {
        auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(by ? by->goInside(item(archivePath)) : nullptr);
        EXPECT_NE(root, nullptr) << archivePath.toStdString();
        return root;
    }
    // Folders get a trailing slash, and so does a link that leads to one, as to-docs/ shows.
    // Sorting makes the result independent of the order in the archive; a leading dot sorts before
    // letters. A null folder gives an empty list, the same as an empty folder, so a test that
    // expects emptiness has to check the folder itself first.
    static QStringList names(const MivFileDataPtr& folder, bool hidden = true)
    {
        QStringList result;
        if (!folder)
            return result;
        for (const MivFileDataPtr& child : folder->listElements(hidden, nullptr, nullptr))
            result.append(child->name() + (child->folder() ? QStringLiteral("/") : QString()));
        std::sort(result.begin(), result.end());
        return result;
    }
    static MivFileDataPtr child(const MivFileDataPtr& folder, const QString& name)
    {
        return mivtest::listedChild(folder, name);
    }
    // Copies recursively under the source's own name, through the same MivFileManager call that
    // copyOut() uses in the other direction. Null means that the copy failed.
    static MivFileDataPtr copyInto(const MivFileDataPtr& source, const MivFileDataPtr& folder)
    {
        return mivtest::onWorker([&] { return MivFileManager::copyFile(source, folder, QString(), true, QString()); });
    }
    // Makes the target folder first, so a test can name a fresh one for each copy. Without the
    // recursive flag this suits single files; tests that copy a folder's contents pass true.
    MivFileDataPtr copyOut(const MivFileDataPtr& entry, const QString& folder, bool recursive = false)
    {
        makeFolder(path(folder));
        const MivFileDataPtr target = item(path(folder));
        return mivtest::onWorker(
            [&] { return MivFileManager::copyFile(entry, target, QString(), recursive, QString()); });
    }
    // A file that cannot be opened reads as empty, the same as an empty file. Comparing with bytes
    // that are not empty therefore also proves that the file exists; where emptiness is expected,
    // tests ask QFile::exists or list the folder instead.
    static QByteArray readAll(const QString& at)
    {
        QFile file(at);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Makes the same bytes on each run, so a test can build its expected content again instead of
    // keeping it. The seed is fixed, which makes a shorter pattern the beginning of a longer one:
    // pattern(20000) and pattern(20002) differ only in length. The bytes hardly compress, so an
    // archive of them stays about as large as they are, which the tests that cut archives or fill
    // a disk count on.
    static QByteArray pattern(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        quint32 state = 777;
        for (qsizetype i = 0; i < size; ++i) {
            // The state is unsigned, so the product wraps modulo 2^32 by definition. From 777 the
            // first step gives 2732865806; shifted right by 16 that is 41700, whose low byte,
            // 0xE4, is the first byte of the pattern.
            state = state * 1103515245u + 12345u;
            bytes[i] = char(state >> 16);
        }
        return bytes;
    }
    // Whether an error of the archive domain was shown; waits for it, so it
    // never reaches the next test's handler.
    bool archiveErrorShown()
    {
        // The error may come alone or wrapped by the presenter, so both the error and the one
        // underneath it are compared with the reader's domain. Errors of other domains do not
        // count. The list is not emptied here: a test that checks a second step calls
        // clearErrors() before it, or an error of the first would answer for it.
        return mivtest::waitUntil([&] {
            // Taken anew on each look and let go in between, so that a thread adding an error can
            // get at the list while this one waits.
            plat::MutexLock lock(m_errorsLock);
            return std::any_of(m_errors.cbegin(), m_errors.cend(), [](const plat::Error& error) {
                return error.domain() == QLatin1String(MivLibArchiveReader::kErrorDomain)
                       || MivErrorPresenter::underlyingError(error).domain()
                              == QLatin1String(MivLibArchiveReader::kErrorDomain);
            });
        });
    }

};

// Tells two questions apart: whether a plug-in recognises the content, asked by realCheck(), and
// whether it enters the file, asked by goInside(), which a fitting name alone is enough for.
TEST_F(LibArchiveTest, DetectionByExtensionAndContent)
{
    makeSource();
    const QStringList all{QStringLiteral("a.txt"), QStringLiteral("docs")};
    pack(QStringLiteral("t.tar.gz"), {QStringLiteral("-cz")}, all);
    // The same bytes under a name without an extension: only the content can give this one away.
    // The copy named seven does the same for 7-Zip.
    QFile::copy(path(QStringLiteral("t.tar.gz")), path(QStringLiteral("t-noext")));
    pack(QStringLiteral("t.tbz"), {QStringLiteral("-cj")}, all);
    pack(QStringLiteral("t.7zip"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-c")}, all);
    QFile::copy(path(QStringLiteral("t.7zip")), path(QStringLiteral("seven")));
    pack(QStringLiteral("t.ipk"), {QStringLiteral("--format"), QStringLiteral("argnu"), QStringLiteral("-c")},
         {QStringLiteral("a.txt")});
    pack(QStringLiteral("t.iso"), {QStringLiteral("--format"), QStringLiteral("iso9660"), QStringLiteral("-c")}, all);
    makeRpm(QStringLiteral("t.rpm"));
    write(path(QStringLiteral("notes.txt")), QByteArrayLiteral("plain words, no archive"));
    run(QStringLiteral("gzip"), {QStringLiteral("-k"), path(QStringLiteral("notes.txt"))});
    // The opposite case, a fitting name over plain text. The content check has to refuse it, yet
    // goInside() still enters it by its name.
    write(path(QStringLiteral("fake.7z")), QByteArrayLiteral("plain words, no archive"));
    // Formats the library reads that no descriptor names: no plug-in opens
    // them, by name or by content.
    pack(QStringLiteral("t.tar"), {QStringLiteral("-c")}, all);
    pack(QStringLiteral("t.tar.xz"), {QStringLiteral("-cJ")}, all);
    pack(QStringLiteral("t.tar.zst"), {QStringLiteral("--zstd"), QStringLiteral("-c")}, all);
    pack(QStringLiteral("t.cpio"), {QStringLiteral("--format"), QStringLiteral("cpio"), QStringLiteral("-c")}, all);

    struct Case
    {
        // Both fields are plain character pointers to string literals, which outlive the list. An
        // empty prefix means that no plug-in accepts the content.
        const char* file;
        const char* byContent; // the prefix of the plug-in whose content check accepts it
    };
    const QList<Case> cases{
        {"t.tar.gz", "gzip"}, {"t-noext", "gzip"}, {"t.tbz", "bzip2"}, {"t.7zip", "zip7"},       {"seven", "zip7"},
        {"t.ipk", "ar"},      {"t.iso", "iso"},    {"t.rpm", "rpm"},   {"notes.txt.gz", "gzip"}, {"notes.txt", ""},
        {"fake.7z", ""},      {"t.tar", ""},       {"t.tar.xz", ""},   {"t.tar.zst", ""},        {"t.cpio", ""},
    };
    for (const Case& c : cases) {
        const QString file = QString::fromUtf8(c.file);
        QStringList accepted;
        // Asks all the plug-ins and not just the expected one. Joined with commas, a second one
        // that accepts the file shows up as something like gzip,ar and fails the comparison, so
        // the check also proves that the answer is unique.
        for (const auto& each : m_plugins) {
            if (each->realCheck(item(path(file))))
                accepted.append(each->rootPrefix());
        }
        EXPECT_EQ(accepted.join(QLatin1Char(',')), QString::fromUtf8(c.byContent)) << c.file;
        // goInside takes the name first, then the content.
        const QString expected = QString::fromUtf8(c.byContent);
        for (const auto& each : m_plugins) {
            // For t-noext only the gzip plug-in should enter, by content. For fake.7z the expected
            // prefix is empty, so entering rests on checkExt() alone, and for notes.txt neither
            // part holds and each plug-in has to give null.
            const bool enters = each->checkExt(file) || each->rootPrefix() == expected;
            const MivFileDataPtr root = each->goInside(item(path(file)));
            EXPECT_EQ(root != nullptr, enters) << c.file << " by " << each->rootPrefix().toStdString();
            if (root)
                root->close();
        }
    }
    EXPECT_TRUE(plugin(QStringLiteral("gzip"))
                    ->checkInstanceForPath(QStringLiteral("gzip://") + path(QStringLiteral("t.tar.gz")).mid(1) + "!/"));
}

// Runs one set of checks over the formats that keep folders, then handles ar and lone compressed
// files apart, because their listings have another shape.
TEST_F(LibArchiveTest, FormatsOpenAsFoldersAndCopyOutByteForByte)
{
    makeSource();
    const QStringList all{QStringLiteral("a.txt"), QStringLiteral("docs"), QStringLiteral(".hidden"),
                          QStringLiteral("to-docs")};
    struct Case
    {
        const char* prefix;
        QString archive;
        QStringList top;
        // False for the RPM, whose payload is packed without to-docs.
        bool links;
    };
    // The archives are packed while this list is being built, so they are all on disk before the
    // first one is opened.
    const QList<Case> cases{
        {"gzip",
         pack(QStringLiteral("t.tar.gz"), {QStringLiteral("-cz")}, all),
         {".hidden", "a.txt", "docs/", "to-docs/"},
         true},
        {"bzip2",
         pack(QStringLiteral("t.tar.bz2"), {QStringLiteral("-cj")}, all),
         {".hidden", "a.txt", "docs/", "to-docs/"},
         true},
        {"zip7",
         pack(QStringLiteral("t.7z"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-c")}, all),
         {".hidden", "a.txt", "docs/", "to-docs/"},
         true},
        {"iso",
         pack(QStringLiteral("t.iso"), {QStringLiteral("--format"), QStringLiteral("iso9660"), QStringLiteral("-c")},
              all),
         {".hidden", "a.txt", "docs/", "to-docs/"},
         true},
        {"rpm", makeRpm(QStringLiteral("t.rpm")), {"a.txt", "docs/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto root = open(plugin(QString::fromUtf8(c.prefix)), c.archive);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(names(root), c.top);
        // The same folder is listed without hidden entries; .hidden was there in the full listing
        // just above.
        EXPECT_FALSE(names(root, false).contains(QStringLiteral(".hidden"))) << "a leading dot hides an entry";
        const MivFileDataPtr docs = child(root, QStringLiteral("docs"));
        EXPECT_EQ(names(docs), (QStringList{"b.bin", "ж.txt"}));
        if (c.links) {
            // Listing the link shows the entries of docs, so the link is followed inside the
            // archive's own tree.
            EXPECT_EQ(names(child(root, QStringLiteral("to-docs"))), (QStringList{"b.bin", "ж.txt"}));
        }
        // Each format copies into a folder of its own. With a shared one, a b.bin left by the
        // format before could pass for the result of this one.
        const QString out = QStringLiteral("out-") + QString::fromUtf8(c.prefix);
        ASSERT_NE(copyOut(child(docs, QStringLiteral("b.bin")), out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/b.bin"))), pattern(70000));
        ASSERT_NE(copyOut(child(docs, QStringLiteral("ж.txt")), out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/ж.txt"))), QByteArrayLiteral("zhe"));
        EXPECT_EQ(child(root, QStringLiteral("a.txt"))->size(), 5);
        root->close();
    }
    // ar keeps no folders: its members sit at the top.
    const QString ar =
        pack(QStringLiteral("t.ar"), {QStringLiteral("--format"), QStringLiteral("argnu"), QStringLiteral("-c")},
             {QStringLiteral("a.txt"), QStringLiteral("docs/b.bin")});
    const auto arRoot = open(plugin(QStringLiteral("ar")), ar);
    ASSERT_NE(arRoot, nullptr);
    EXPECT_EQ(names(arRoot), (QStringList{"a.txt", "b.bin"}));
    ASSERT_NE(copyOut(child(arRoot, QStringLiteral("b.bin")), QStringLiteral("out-ar")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out-ar/b.bin"))), pattern(70000));
    arRoot->close();

    // A lone compressed file is one entry named after it.
    write(path(QStringLiteral("big.log")), pattern(300000));
    // The -k keeps big.log in place. Without it gzip puts the compressed file in its stead, and
    // the bzip2 run that follows would have nothing to read.
    run(QStringLiteral("gzip"), {QStringLiteral("-k"), path(QStringLiteral("big.log"))});
    run(QStringLiteral("bzip2"), {QStringLiteral("-k"), path(QStringLiteral("big.log"))});
    for (const auto& [prefix, file] : {std::pair{"gzip", "big.log.gz"}, std::pair{"bzip2", "big.log.bz2"}}) {
        SCOPED_TRACE(file);
        const auto root = open(plugin(QString::fromUtf8(prefix)), path(QString::fromUtf8(file)));
        ASSERT_NE(root, nullptr);
        // The entry's name is the archive's name less its last extension: big.log.gz and
        // big.log.bz2 both give big.log.
        EXPECT_EQ(names(root), QStringList{"big.log"});
        const QString out = QStringLiteral("single-") + QString::fromUtf8(prefix);
        ASSERT_NE(copyOut(child(root, QStringLiteral("big.log")), out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/big.log"))), pattern(300000));
        root->close();
    }
}

// Covers three kinds of bad input: files that are no archive behind a fitting name, an ar file cut
// in the middle of an entry, and a gzip stream cut short. In each case the archive still opens as
// a folder, and the error comes out when it is listed or copied from.
TEST_F(LibArchiveTest, RejectedAndDamagedArchivesGiveAnErrorAndNoFile)
{
    makeSource();
    const QString good =
        pack(QStringLiteral("t.tar.gz"), {QStringLiteral("-cz")}, {QStringLiteral("a.txt"), QStringLiteral("docs")});
    const QByteArray bytes = readAll(good);
    write(path(QStringLiteral("cut.tar.gz")), bytes.left(bytes.size() * 2 / 3));
    write(path(QStringLiteral("junk.7z")), pattern(5000));
    write(path(QStringLiteral("empty.tgz")), QByteArray());

    // Not an archive at all: entered by its name, it lists nothing and the
    // user hears why, in the archive domain; nothing is thrown.
    for (const auto& [prefix, file] : {std::pair{"zip7", "junk.7z"}, std::pair{"gzip", "empty.tgz"}}) {
        // Emptied in each round, so that the error found below belongs to this file and not to the
        // one before.
        clearErrors();
        const auto root = open(plugin(QString::fromUtf8(prefix)), path(QString::fromUtf8(file)));
        ASSERT_NE(root, nullptr) << file;
        EXPECT_TRUE(names(root).isEmpty()) << file;
        EXPECT_TRUE(archiveErrorShown()) << file;
        root->close();
    }

    // Cut short inside the big entry: what comes before lists and copies,
    // the big entry fails to copy and leaves no file.
    const QByteArray ar = readAll(pack(QStringLiteral("t.ar"),
                                       {QStringLiteral("--format"), QStringLiteral("argnu"), QStringLiteral("-c")},
                                       {QStringLiteral("a.txt"), QStringLiteral("docs/b.bin")}));
    // The contents are 5 and 70000 bytes, with small headers around them, and a.txt comes first.
    // Half of the file is a little over 35000 bytes, so the cut falls inside b.bin and leaves
    // a.txt whole.
    write(path(QStringLiteral("cut.ar")), ar.left(ar.size() / 2));
    clearErrors();
    const auto cut = open(plugin(QStringLiteral("ar")), path(QStringLiteral("cut.ar")));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(names(cut), (QStringList{"a.txt", "b.bin"}));
    ASSERT_NE(copyOut(child(cut, QStringLiteral("a.txt")), QStringLiteral("out")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/a.txt"))), QByteArrayLiteral("alpha"));
    // The result is left unchecked on purpose of the two checks below: that no file stays, and
    // that the error was shown.
    copyOut(child(cut, QStringLiteral("b.bin")), QStringLiteral("out"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/b.bin")))) << "a truncated entry is not copied";
    EXPECT_TRUE(archiveErrorShown());
    cut->close();

    // A compressed stream cut short lists what comes before the cut, as any
    // listing that fails does, and the user hears why; the entry cut short
    // is not copied.
    clearErrors();
    const auto cutGzip = open(plugin(QStringLiteral("gzip")), path(QStringLiteral("cut.tar.gz")));
    ASSERT_NE(cutGzip, nullptr);
    // Looking for docs is what lists the archive here, so it has to come before the wait for the
    // error.
    const MivFileDataPtr cutDocs = child(cutGzip, QStringLiteral("docs"));
    EXPECT_TRUE(archiveErrorShown());
    // Whether b.bin is listed at all depends on where the cut fell and on the order in which
    // bsdtar stored the files of docs. The test accepts both, and asks only that a listed b.bin
    // does not come out as a file.
    if (const MivFileDataPtr cutBin = cutDocs ? child(cutDocs, QStringLiteral("b.bin")) : nullptr) {
        copyOut(cutBin, QStringLiteral("out-gz"));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("out-gz/b.bin")))) << "a truncated entry is not copied";
    }
    cutGzip->close();
}

// Damaged compressed data never comes out as sound: a gzip stream whose
// bytes do not match its checksum (a flipped byte in stored data, a trailer
// that lies, a damaged second member) fails its listing, its unpacking and
// the copy of an entry, naming the archive, and leaves no file; xz, zstd
// and bzip2 streams, which check themselves, fail alike.
TEST_F(LibArchiveTest, DamagedCompressedStreamsNeverComeOutAsSound)
{
    makeSource();
    // The second pair names a tar format instead of a compression, so t.tar stays uncompressed: it
    // is the input for the zstd run below.
    for (const auto& [name, option] : {std::pair{"t.tar.xz", "--xz"}, std::pair{"t.tar", "--format=ustar"},
                                       std::pair{"t.tar.bz2", "--bzip2"}, std::pair{"t.tar.gz", "--gzip"}})
        pack(QString::fromLatin1(name), {QStringLiteral("-c"), QString::fromLatin1(option)},
             {QStringLiteral("a.txt"), QStringLiteral("docs")});
    // zstd's own program writes the frame's checksum (bsdtar does not, and
    // without one nothing can tell a damaged frame).
    run(QStringLiteral("zstd"), {QStringLiteral("-q"), path(QStringLiteral("t.tar"))});
    // The script changes to the folder given as its argument and flips one bit per file, so
    // lengths stay the same. A gzip member ends in four bytes of checksum and four of length: len
    // - 6 hits the checksum in trailer.tar.gz, len - 2 the length in the second half of
    // members.tar.gz. The other streams are damaged in the middle and renamed, t.tar.xz becoming
    // bad-xz.tgz, so that the name says gzip while the content does not.
    run(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import gzip, io, os, sys, tarfile
os.chdir(sys.argv[1])
def flip(data, at):
    data = bytearray(data)
    data[at] ^= 0x20
    return bytes(data)
def tar(names):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w") as t:
        for name in names:
            t.add("src/" + name, arcname=name)
    return out.getvalue()
whole = tar(["a.txt", "docs/b.bin"])
# Stored blocks: the flipped byte inflates as a wrong byte, caught only by
# the checksum.
stored = gzip.compress(whole, compresslevel=0)
open("stored.tar.gz", "wb").write(flip(stored, len(stored) // 2))
text = b"".join(b"line %d of the text\n" % i for i in range(20000))
lone = gzip.compress(text, compresslevel=0)
open("text.txt.gz", "wb").write(flip(lone, len(lone) // 2))
packed = open("t.tar.gz", "rb").read()
open("trailer.tar.gz", "wb").write(flip(packed, len(packed) - 6))
half = len(whole) // 2
second = gzip.compress(whole[half:])
open("members.tar.gz", "wb").write(gzip.compress(whole[:half]) + flip(second, len(second) - 2))
for name in ("t.tar.xz", "t.tar.zst", "t.tar.bz2"):
    data = open(name, "rb").read()
    open("bad-" + name.split(".")[-1] + ".tgz", "wb").write(flip(data, len(data) // 2))
)"),
                                    path(QStringLiteral("."))});

    const struct
    {
        const char* archive;
        const char* entry; // an entry the listing reaches before the damage is found, copied alone
        // Set where the stream is gzip. Only there does the test demand a message that names the
        // archive as damaged; for the others an error of the archive domain is enough.
        bool gzip;
        // A bzip2 block's checksum comes at the block's end, after the
        // tar's end: a listing, which stops there, does not see it.
        bool listingFails = true;
    } cases[] = {
        {"stored.tar.gz", "a.txt", true},       {"text.txt.gz", "text.txt", true}, {"trailer.tar.gz", "a.txt", true},
        {"members.tar.gz", "a.txt", true},      {"bad-xz.tgz", nullptr, false},    {"bad-zst.tgz", nullptr, false},
        {"bad-bz2.tgz", nullptr, false, false},
    };
    // Numbers the output folders out0, out1 and so on, so each archive is unpacked into an empty
    // one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const QString archive = path(QString::fromLatin1(c.archive));
        const QString damaged = QStringLiteral("“%1” is damaged").arg(QString::fromLatin1(c.archive));

        plat::Error error;
        // The entries it returns are not looked at: a listing may hand back what it reached before
        // the damage, and what counts is that the error is set beside it.
        MivLibArchiveReader::listEntries(archive, &error);
        if (c.listingFails) {
            EXPECT_TRUE(error) << "a listing of damaged data is not sound";
        }
        if (c.gzip) {
            EXPECT_TRUE(error.localizedDescription().contains(damaged)) << error.localizedDescription().toStdString();
        }

        const QString out = QStringLiteral("out%1").arg(n++);
        makeFolder(path(out));
        clearErrors();
        // Unpacks the whole archive, the second of three ways in. The listing above and the copy
        // of a single entry below have to notice the same damage on their own.
        EXPECT_EQ(mivtest::onWorker([&] { return MivFileManager::decompressFile(item(archive), item(path(out))); }),
                  nullptr);
        EXPECT_TRUE(archiveErrorShown());
        // Hidden names are asked for too, so a temporary left behind under a dotted name would
        // also be found.
        EXPECT_EQ(QDir(path(out)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        if (c.gzip) {
            const QList<plat::Error> shown = shownErrors();
            EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(),
                                    [&](const plat::Error& e) { return e.localizedDescription().contains(damaged); }));
        }

        if (!c.entry)
            continue;
        const auto root = open(plugin(QStringLiteral("gzip")), archive);
        ASSERT_NE(root, nullptr);
        // The entry has to be found although the listing fails, since what was read before the
        // damage stays in the tree. Only then does the copy below test anything.
        const MivFileDataPtr entry = child(root, QString::fromLatin1(c.entry));
        ASSERT_NE(entry, nullptr) << c.entry;
        clearErrors();
        copyOut(entry, out);
        EXPECT_FALSE(QFile::exists(path(out + QLatin1Char('/') + QString::fromLatin1(c.entry))))
            << "an entry of a damaged stream is not copied";
        EXPECT_TRUE(archiveErrorShown());
        root->close();
    }
}

// Copying a folder out reads the archive once for the whole operation,
// and an entry asked for after a later one starts one more pass.
TEST_F(LibArchiveTest, OneOperationReadsTheArchiveOnce)
{
    // The folder src/d is not packed as a member itself: the eight files are named one by one, in
    // order. That makes a file's number its position in the archive too, so d/f5 is entry 5 in the
    // seek() calls below.
    makeFolder(path(QStringLiteral("src/d")));
    QStringList members;
    for (int i = 0; i < 8; ++i) {
        // Sizes run from 1000 to 64000 bytes, each different. As patterns share their beginning,
        // the length is what would show one file handed out in place of another.
        write(path(QStringLiteral("src/d/f%1").arg(i)), pattern(1000 + 9000 * i));
        members.append(QStringLiteral("d/f%1").arg(i));
    }
    const QString archive = pack(QStringLiteral("many.tar.gz"), {QStringLiteral("-cz")}, members);
    const auto root = open(plugin(QStringLiteral("gzip")), archive);
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr d = child(root, QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    // Taken after the lookup of d, which has already listed the archive. Only passes made by the
    // copy itself count.
    const int before = MivLibArchiveReader::passCount();
    copyOut(d, QStringLiteral("out"), true);
    EXPECT_EQ(MivLibArchiveReader::passCount() - before, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(readAll(path(QStringLiteral("out/d/f%1").arg(i))), pattern(1000 + 9000 * i)) << i;
    root->close();

    plat::Error error;
    const auto reader = MivLibArchiveReader::open(archive, &error);
    ASSERT_NE(reader, nullptr);
    char buffer[16];
    ASSERT_TRUE(reader->seek(5, "d/f5", &error));
    // Taken after the first seek(), so the pass that brought the reader to d/f5 is part of the
    // starting count.
    const int start = MivLibArchiveReader::passCount();
    // Reading just 16 bytes is enough to use d/f5 up: the later return to it can no longer be
    // served from what the reader keeps, and costs a new pass.
    EXPECT_EQ(reader->read(buffer, sizeof buffer, &error), qint64(sizeof buffer));
    ASSERT_TRUE(reader->seek(6, "d/f6", &error)) << "forward: the same pass";
    EXPECT_EQ(MivLibArchiveReader::passCount(), start);
    // Entry 2 lies behind the reader, but it was skipped on the way to 5 and not read, so its
    // bytes are still at hand and the count stays where it was.
    ASSERT_TRUE(reader->seek(2, "d/f2", &error)) << "passed on the way: kept";
    QByteArray kept;
    // Goes on until read() gives 0 at the entry's end or something below it on an error. The 19000
    // bytes of d/f2 take 1187 full reads and a last one of 8 bytes.
    for (qint64 n; (n = reader->read(buffer, sizeof buffer, &error)) > 0;)
        kept.append(buffer, n);
    EXPECT_EQ(kept, pattern(1000 + 9000 * 2));
    EXPECT_EQ(MivLibArchiveReader::passCount(), start);
    ASSERT_TRUE(reader->seek(5, "d/f5", &error)) << "read before: a new pass";
    EXPECT_EQ(MivLibArchiveReader::passCount(), start + 1);
    // Entry 3 is d/f3. The name passed along with the position does not match it, so the reader
    // refuses instead of handing out the bytes of whatever stands there.
    EXPECT_FALSE(reader->seek(3, "d/other", &error)) << "a changed archive gives an error, not other bytes";
    EXPECT_EQ(error.domain(), QLatin1String(MivLibArchiveReader::kErrorDomain));
}

// Builds an archive whose names try to climb out with .., start at the root, or pass through links
// that point outside. It is then read in the two ways the program has: as a tree with entries
// copied out, and unpacked in one go by the plug-in.
TEST_F(LibArchiveTest, HostileNamesStayInsideTheListing)
{
    makeFolder(path(QStringLiteral("src")));
    write(path(QStringLiteral("src/payload")), QByteArrayLiteral("pwn"));
    const QByteArray payload = plat::Path::toNative(path(QStringLiteral("src/payload")));
    // An mtree text describes the entries, so no such files need to exist on disk; contents=
    // points them all at the one payload. The \057 is the octal escape for a slash and makes that
    // name absolute. The path goes in as native bytes because the text is written as bytes.
    const QByteArray spec = "#mtree\n"
                            "./../evil type=file contents="
                            + payload
                            + "\n"
                              "\\057tmp/abs-evil type=file contents="
                            + payload
                            + "\n"
                              "./ok type=dir\n"
                              "./ok/fine type=file contents="
                            + payload
                            + "\n"
                              "./ok/../../evil2 type=file contents="
                            + payload
                            + "\n"
                              "./lnk type=link link=/tmp\n"
                              "./lnk/inside type=file contents="
                            + payload
                            + "\n"
                              "./up type=link link=../../outside\n"
                              "./fifo type=fifo\n"
                              "./suid type=file mode=6755 contents="
                            + payload + "\n";
    write(path(QStringLiteral("src/spec.mtree")), spec);
    // The @ makes bsdtar take the entries from the mtree file instead of packing the file itself,
    // and -P makes it keep a leading slash that it would otherwise strip.
    const QString archive = pack(QStringLiteral("evil.tar.gz"), {QStringLiteral("-P"), QStringLiteral("-cz")},
                                 {QStringLiteral("@spec.mtree")});
    const auto root = open(plugin(QStringLiteral("gzip")), archive);
    ASSERT_NE(root, nullptr);
    const QStringList top = names(root);
    // Looks at each top name, since the exact place where a climbing name would be filed is not
    // what matters. The name abs-evil is let through because, without its leading slash, it is an
    // ordinary entry.
    for (const QString& name : top)
        EXPECT_FALSE(name.contains(QLatin1String("evil")) && name != QLatin1String("abs-evil")) << name.toStdString();
    EXPECT_FALSE(top.contains(QStringLiteral("fifo"))) << "no devices or FIFOs";
    EXPECT_EQ(names(child(root, QStringLiteral("ok"))), QStringList{"fine"});
    const MivFileDataPtr suid = child(root, QStringLiteral("suid"));
    ASSERT_NE(suid, nullptr);
    // The entry was declared with mode 6755. The 0100000 says regular file and 0755 are the
    // permissions; the 6000 for setuid and setgid is gone.
    EXPECT_EQ(suid->posix().value_or(0), 0100755) << "no setuid or setgid bits";
    // Links that leave the archive lead nowhere: a listing below one shows
    // only what the archive itself files there.
    ASSERT_NE(child(root, QStringLiteral("up")), nullptr);
    EXPECT_TRUE(names(child(root, QStringLiteral("up"))).isEmpty());
    EXPECT_EQ(names(child(root, QStringLiteral("lnk"))), QStringList{"inside"});
    // Copying everything out writes nothing outside the folder.
    copyOut(root, QStringLiteral("out/inner"), true);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/evil"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("evil"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/evil2"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/abs-evil")));
    root->close();

    // Unpacking by the plug-in judges each entry as it streams.
    makeFolder(path(QStringLiteral("unpacked/here")));
    // The second way in. Here the plug-in writes straight to disk, so a link made first could lead
    // a later entry through it; the list below therefore asks for lnk/inside as well as for lnk.
    EXPECT_TRUE(plugin(QStringLiteral("gzip"))
                    ->decompressFileData(item(archive), item(path(QStringLiteral("unpacked/here"))), nullptr));
    EXPECT_EQ(readAll(path(QStringLiteral("unpacked/here/ok/fine"))), QByteArrayLiteral("pwn"));
    for (const char* outside : {"unpacked/evil", "evil", "unpacked/evil2", "unpacked/here/lnk", "unpacked/here/up",
                                "unpacked/here/fifo", "unpacked/here/lnk/inside"}) {
        struct stat info
        {};
        // Uses lstat, which looks at the name itself. QFile::exists follows links and answers
        // false for one whose target does not exist, so a link such as up, left in the folder,
        // would go unnoticed.
        EXPECT_NE(plat::Path::lstat(path(QString::fromLatin1(outside)), &info), 0) << outside;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/abs-evil")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/inside")));
    struct stat info
    {};
    ASSERT_EQ(plat::Path::lstat(path(QStringLiteral("unpacked/here/suid")), &info), 0);
    // The mask 07000 covers setuid, setgid and the sticky bit, and leaves the plain permissions
    // out of the comparison.
    EXPECT_EQ(info.st_mode & 07000, 0u) << "no setuid or setgid bits";
}

TEST_F(LibArchiveTest, PluginUnpacksWholeArchives)
{
    makeSource();
    const QString archive =
        pack(QStringLiteral("t.7z"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-c")},
             {QStringLiteral("a.txt"), QStringLiteral("docs"), QStringLiteral("to-docs")});
    makeFolder(path(QStringLiteral("out")));
    ASSERT_TRUE(
        plugin(QStringLiteral("zip7"))->decompressFileData(item(archive), item(path(QStringLiteral("out"))), nullptr));
    EXPECT_EQ(readAll(path(QStringLiteral("out/docs/b.bin"))), pattern(70000));
    EXPECT_EQ(readAll(path(QStringLiteral("out/docs/ж.txt"))), QByteArrayLiteral("zhe"));
    EXPECT_EQ(readAll(path(QStringLiteral("out/to-docs/b.bin"))), pattern(70000)) << "a link inside the folder is made";
    struct stat info
    {};
    // Reading through to-docs gives the right bytes for a link and for a copied folder alike. Only
    // lstat tells that a link was made.
    ASSERT_EQ(plat::Path::lstat(path(QStringLiteral("out/to-docs")), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A damaged archive: an error, and no half-written file.
    QByteArray bytes = readAll(pack(QStringLiteral("t.tar.bz2"), {QStringLiteral("-cj")}, {QStringLiteral("docs")}));
    // Changes one byte in the middle and keeps the length, so the damage is found by decompressing
    // and not by the file ending early.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
    write(path(QStringLiteral("bad.tar.bz2")), bytes);
    makeFolder(path(QStringLiteral("bad-out")));
    clearErrors();
    EXPECT_FALSE(plugin(QStringLiteral("bzip2"))
                     ->decompressFileData(item(path(QStringLiteral("bad.tar.bz2"))),
                                          item(path(QStringLiteral("bad-out"))), nullptr));
    EXPECT_TRUE(archiveErrorShown());
    const QByteArray partial = readAll(path(QStringLiteral("bad-out/docs/b.bin")));
    // Two outcomes are accepted: b.bin is absent, which reads as empty, or it was finished before
    // the damage was met and is complete. Anything in between is a part of a file left behind.
    EXPECT_TRUE(partial.isEmpty() || partial == pattern(70000)) << "no half-written entry";
}

// Unpack hands a toolkit archive to its plug-in, which makes what an entry
// by entry copy cannot (hard links stay one file), but only where none of
// the archive's top names is taken: the plug-in writes over what it meets
// unasked, the entry copy settles conflicts by the operation's option.
TEST_F(LibArchiveTest, UnpackGoesThroughThePluginWhereNoNameIsTaken)
{
    makeFolder(path(QStringLiteral("src/top/docs")));
    write(path(QStringLiteral("src/top/a.txt")), QByteArrayLiteral("alpha"));
    write(path(QStringLiteral("src/top/docs/b.bin")), pattern(70000));
    // A second name for the same file and not a copy. The two sharing an inode number after
    // unpacking is what the rest of the test looks for.
    ASSERT_EQ(::link(plat::Path::toNative(path(QStringLiteral("src/top/a.txt"))).constData(),
                     plat::Path::toNative(path(QStringLiteral("src/top/same.txt"))).constData()),
              0);
    const QString archive = pack(QStringLiteral("made.tar.gz"), {QStringLiteral("-cz")}, {QStringLiteral("top")});
    // Gives 0 for a name that does not exist. Two absent files would therefore compare as equal,
    // which is why a.txt is checked against 0 before the two numbers are compared.
    const auto inode = [&](const char* at) {
        struct stat info
        {};
        return plat::Path::lstat(path(QString::fromLatin1(at)), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const auto unpack = [&] {
        return mivtest::onWorker(
            [&] { return MivFileManager::decompressFile(item(archive), item(path(QStringLiteral("out")))); });
    };

    makeFolder(path(QStringLiteral("out")));
    // A file already in the target that shares no name with the archive, whose only top name is
    // top. It must not keep the plug-in from being used, and must come through untouched.
    write(path(QStringLiteral("out/mine.txt")), QByteArrayLiteral("mine"));
    const MivFileDataPtr top = unpack();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->realPath(), path(QStringLiteral("out/top")));
    EXPECT_EQ(readAll(path(QStringLiteral("out/top/docs/b.bin"))), pattern(70000));
    EXPECT_EQ(readAll(path(QStringLiteral("out/top/same.txt"))), QByteArrayLiteral("alpha"));
    EXPECT_NE(inode("out/top/a.txt"), ino_t(0));
    EXPECT_EQ(inode("out/top/a.txt"), inode("out/top/same.txt")) << "unpacked by the plug-in";
    EXPECT_EQ(readAll(path(QStringLiteral("out/mine.txt"))), QByteArrayLiteral("mine"));
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"mine.txt", "top"}))
        << "unpacked aside, then named: nothing else is left";

    // "top" is taken now: the entries are copied one by one instead.
    write(path(QStringLiteral("out/top/a.txt")), QByteArrayLiteral("changed"));
    ASSERT_NE(unpack(), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/top/a.txt"))), QByteArrayLiteral("alpha"));
    EXPECT_EQ(readAll(path(QStringLiteral("out/top/same.txt"))), QByteArrayLiteral("alpha"));
    EXPECT_EQ(inode("out/top/a.txt"), inode("out/top/same.txt")) << "copied entry by entry, still one file";
}

// An unpacking by the plug-in that fails is no success: the waiter gets no
// result, the user the error, and no half-written file stays.
TEST_F(LibArchiveTest, AnUnpackThePluginCannotFinishGivesNoResult)
{
    // A file system of its own with 1 MiB of room lets the disk fill up for real. Where one cannot
    // be mounted the test is skipped and gives the reason.
    mivtest::ScopedTmpfs disk(path(QStringLiteral("disk")), QStringLiteral("1M"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    makeFolder(path(QStringLiteral("src/top")));
    // The file is 3 MiB, three times what the disk holds. The archive is made in the test's own
    // folder, so it takes none of that room and the unpacking is the only step that runs out.
    write(path(QStringLiteral("src/top/big.bin")), pattern(3 * 1024 * 1024));
    const QString archive = pack(QStringLiteral("big.tar.gz"), {QStringLiteral("-cz")}, {QStringLiteral("top")});
    clearErrors();
    EXPECT_EQ(mivtest::onWorker(
                  [&] { return MivFileManager::decompressFile(item(archive), item(path(QStringLiteral("disk")))); }),
              nullptr);
    EXPECT_TRUE(archiveErrorShown());
    EXPECT_EQ(QDir(path(QStringLiteral("disk"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// Names bsdtar lists in the archive, sorted, without the "/" that some
// formats put after folders.
QStringList listed(const QString& archive)
{
    // Asks a separate program, so an archive is judged by what is on disk and not by what the open
    // tree believes. The run's outcome is not checked: if bsdtar cannot read the file, the list
    // comes back empty or short and the caller's comparison fails.
    QProcess process;
    process.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive});
    process.waitForFinished(60000);
    QStringList names;
    for (const QString& line :
         QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString name = line;
        // A line ./docs/ becomes docs. The archive's own top, written as . or ./, comes down to a
        // dot or to nothing, and is dropped.
        if (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (!name.isEmpty() && name != QLatin1String("."))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One operation adding a folder of files rewrites the archive once: every
// entry once, the old ones kept, no temporary left beside it.
TEST_F(LibArchiveTest, AddingEntriesRewritesEachFormatOnce)
{
    makeSource();
    makeFolder(path(QStringLiteral("new")));
    // The sizes differ by one byte, 20000 to 20002, so that n2.bin read back can be told from its
    // neighbours by length.
    for (int i = 0; i < 3; ++i)
        write(path(QStringLiteral("new/n%1.bin").arg(i)), pattern(20000 + i));
    struct Case
    {
        const char* prefix;
        const char* file;
        QStringList options;
        QStringList before;
        QStringList after;
    };
    const QStringList tarBefore{"a.txt", "docs", "docs/b.bin", "docs/ж.txt"};
    // The names before plus new and its three files below docs, in sorted order, with no name
    // twice: a rewrite that kept an old entry and also wrote it again would show up here.
    const QStringList tarAfter{
        "a.txt",           "docs",      "docs/b.bin", "docs/new", "docs/new/n0.bin", "docs/new/n1.bin",
        "docs/new/n2.bin", "docs/ж.txt"};
    const QList<Case> cases{
        {"gzip", "w.tar.gz", {"-cz"}, tarBefore, tarAfter},
        {"bzip2", "w.tar.bz2", {"-cj"}, tarBefore, tarAfter},
        {"zip7", "w.7z", {"--format", "7zip", "-c"}, tarBefore, tarAfter},
        {"iso", "w.iso", {"--format", "iso9660", "-c"}, tarBefore, tarAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString archive =
            pack(QString::fromUtf8(c.file), c.options, {QStringLiteral("a.txt"), QStringLiteral("docs")});
        EXPECT_EQ(listed(archive), c.before);
        const auto root = open(plugin(QString::fromUtf8(c.prefix)), archive);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->copyAllowed());
        // The source is a folder, so this one call brings in four entries: new and the three files
        // in it.
        ASSERT_NE(copyInto(item(path(QStringLiteral("new"))), child(root, QStringLiteral("docs"))), nullptr);
        EXPECT_EQ(listed(archive), c.after);
        // Looked up through the root that was open during the rewrite, so its tree has to follow
        // the new archive without being opened again.
        const MivFileDataPtr added = child(child(root, QStringLiteral("docs")), QStringLiteral("new"));
        EXPECT_EQ(names(added), (QStringList{"n0.bin", "n1.bin", "n2.bin"}));
        const QString out = QStringLiteral("back-") + QString::fromUtf8(c.prefix);
        ASSERT_NE(copyOut(child(added, QStringLiteral("n2.bin")), out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/n2.bin"))), pattern(20002));
        ASSERT_NE(copyOut(child(child(root, QStringLiteral("docs")), QStringLiteral("b.bin")), out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/b.bin"))), pattern(70000)) << "old entries copied whole";
        root->close();
    }
    // Runs after the last format, over the files of the folder that holds the archives. A
    // temporary of any of the four would still be lying there.
    const QStringList left = QDir(path(QStringLiteral("."))).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QLatin1String(".")) || name.contains(QLatin1String("tmp"))) << name.toStdString();

    // ar keeps files only; a local file goes in from the file itself.
    const QString ar =
        pack(QStringLiteral("w.ar"), {QStringLiteral("--format"), QStringLiteral("argnu"), QStringLiteral("-c")},
             {QStringLiteral("a.txt")});
    const auto arRoot = open(plugin(QStringLiteral("ar")), ar);
    ASSERT_NE(arRoot, nullptr);
    // A null parent means the archive's top, and the last item is the local file the bytes are
    // taken from. This goes to the root directly, without the file manager used above.
    ASSERT_NE(arRoot->createEntryWithParent(nullptr, QStringLiteral("n1.bin"), false, QString(),
                                            item(path(QStringLiteral("new/n1.bin"))), nullptr),
              nullptr);
    EXPECT_EQ(listed(ar), (QStringList{"a.txt", "n1.bin"}));
    arRoot->close();
}

// A file copied onto the top of an open archive through the operations
// controller lands as a top entry of that archive: the archive file itself
// is neither replaced nor given a neighbour.
TEST_F(LibArchiveTest, CopyingOntoAnOpenArchivesTopAddsATopEntry)
{
    makeSource();
    write(path(QStringLiteral("new.txt")), QByteArrayLiteral("new"));
    // The zip plug-in is a class of its own, made here directly. The base type in the list below
    // lets one set of checks serve both kinds.
    const auto zip = std::make_shared<MivZipArchivePlugin>();
    struct Case
    {
        std::shared_ptr<MivArchivePlugin> by;
        QString archive;
    };
    const QList<Case> cases{
        {zip, pack(QStringLiteral("top.zip"), {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-c")},
                   {QStringLiteral("a.txt"), QStringLiteral("docs")})},
        {plugin(QStringLiteral("gzip")), pack(QStringLiteral("top.tar.gz"), {QStringLiteral("-cz")},
                                              {QStringLiteral("a.txt"), QStringLiteral("docs")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        // Read anew for each archive, because the round before has added a folder of copied files
        // to the same place.
        const QStringList before = QDir(path(QStringLiteral("."))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(c.by->goInside(item(c.archive)));
        ASSERT_NE(root, nullptr);
        ASSERT_NE(copyInto(item(path(QStringLiteral("new.txt"))), root), nullptr);
        EXPECT_EQ(listed(c.archive), (QStringList{"a.txt", "docs", "docs/b.bin", "docs/ж.txt", "new.txt"}));
        EXPECT_TRUE(names(root).contains(QStringLiteral("new.txt")));
        root->close();
        // Has to come before copyOut() below, which makes a new folder here and would change the
        // list itself.
        EXPECT_EQ(QDir(path(QStringLiteral("."))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // Entering the file again builds the tree from what is on disk, so the entry found in it
        // cannot be a leftover of the root closed above.
        const auto again = std::dynamic_pointer_cast<MivArchiveTreeRoot>(c.by->goInside(item(c.archive)));
        ASSERT_NE(again, nullptr) << "still an archive";
        const MivFileDataPtr added = child(again, QStringLiteral("new.txt"));
        ASSERT_NE(added, nullptr);
        ASSERT_NE(copyOut(added, QStringLiteral("back-") + c.by->rootPrefix()), nullptr);
        EXPECT_EQ(readAll(path(QStringLiteral("back-") + c.by->rootPrefix() + QStringLiteral("/new.txt"))),
                  QByteArrayLiteral("new"));
        again->close();
    }
}

// No operation surrounds these calls, so nothing later would write the changes out. The archive is
// therefore listed from outside right after each change, while the root is still open.
TEST_F(LibArchiveTest, FoldersAndDeletionsOutsideAnOperationCommitAtOnce)
{
    makeSource();
    const QString archive =
        pack(QStringLiteral("d.7z"), {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-c")},
             {QStringLiteral("a.txt"), QStringLiteral("docs")});
    const auto root = open(plugin(QStringLiteral("zip7")), archive);
    ASSERT_NE(root, nullptr);
    plat::Error error;
    ASSERT_NE(root->makeFolderWithName(QStringLiteral("made"), &error), nullptr) << error.description().toStdString();
    EXPECT_TRUE(listed(archive).contains(QStringLiteral("made")));
    EXPECT_TRUE(names(root).contains(QStringLiteral("made/")));
    const MivFileDataPtr docs = child(root, QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    // The pointer belongs to docs, which has to stay alive while it is used.
    auto* removable = dynamic_cast<IMivRemovable*>(docs.get());
    ASSERT_NE(removable, nullptr);
    // A false answer means that it worked: the archive no longer holds docs in the next check.
    EXPECT_FALSE(removable->remove());
    EXPECT_EQ(listed(archive), (QStringList{"a.txt", "made"})) << "a folder goes with everything below it";
    EXPECT_EQ(names(root), (QStringList{"a.txt", "made/"}));
    root->close();
}

TEST_F(LibArchiveTest, ReadOnlyFormatsAndLoneStreamsRefuseWrites)
{
    makeSource();
    const QString rpm = makeRpm(QStringLiteral("r.rpm"));
    write(path(QStringLiteral("lone")), pattern(1000));
    // Without -k gzip replaces the file, so only lone.gz remains: a compressed stream with no
    // archive inside.
    run(QStringLiteral("gzip"), {path(QStringLiteral("lone"))});
    for (const auto& [prefix, file] : {std::pair{"rpm", rpm}, std::pair{"gzip", path(QStringLiteral("lone.gz"))}}) {
        SCOPED_TRACE(prefix);
        const QByteArray before = readAll(file);
        const auto root = open(plugin(QString::fromUtf8(prefix)), file);
        ASSERT_NE(root, nullptr);
        EXPECT_FALSE(root->writable());
        EXPECT_FALSE(root->deletable());
        EXPECT_FALSE(root->makeFileAllowed());
        EXPECT_FALSE(root->makeFolderAllowed());
        EXPECT_FALSE(root->copyAllowed());
        plat::Error error;
        // Tried although the root has just said no. The result is not looked at, since the point
        // is the next check, that the archive's bytes are the same as before.
        root->makeFolderWithName(QStringLiteral("x"), &error);
        EXPECT_EQ(readAll(file), before);
        root->close();
    }
    EXPECT_FALSE(plugin(QStringLiteral("rpm"))->compressAllowed());
    EXPECT_FALSE(plugin(QStringLiteral("rar"))->compressAllowed());
    EXPECT_TRUE(plugin(QStringLiteral("iso"))->compressAllowed());
}

// A rewrite that runs out of room leaves the archive as it was.
TEST_F(LibArchiveTest, AFullDiskKeepsTheOriginal)
{
    mivtest::ScopedTmpfs disk(path(QStringLiteral("disk")), QStringLiteral("1M"));
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    makeFolder(path(QStringLiteral("src")));
    // The numbers make the rewrite fail and nothing before it. The archive takes about 300000
    // bytes of the disk's 1048576. The new one would need both files, some 900000, while the old
    // one is still there: about 1200000 together.
    write(path(QStringLiteral("src/old.bin")), pattern(300000));
    write(path(QStringLiteral("big.bin")), pattern(600000));
    const QString archive = path(QStringLiteral("disk/full.tar.gz"));
    // An empty folder, packed as well, to be the target of the copy below.
    makeFolder(path(QStringLiteral("src/in")));
    run(QStringLiteral("bsdtar"), {QStringLiteral("-czf"), archive, QStringLiteral("old.bin"), QStringLiteral("in")},
        path(QStringLiteral("src")));
    const QByteArray before = readAll(archive);
    const auto root = open(plugin(QStringLiteral("gzip")), archive);
    ASSERT_NE(root, nullptr);
    clearErrors();
    // The outcome is judged by what is left: the same bytes, no second file on the disk, and an
    // error shown to the user.
    copyInto(item(path(QStringLiteral("big.bin"))), child(root, QStringLiteral("in")));
    EXPECT_EQ(readAll(archive), before);
    EXPECT_EQ(QDir(path(QStringLiteral("disk"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"full.tar.gz"});
    EXPECT_TRUE(archiveErrorShown());
    root->close();
}

// A new archive of each packing format, as the copy dialog makes one.
TEST_F(LibArchiveTest, NewArchivesArePackedInEachWritableFormat)
{
    makeSource();
    makeFolder(path(QStringLiteral("packed")));
    QStringList offered;
    for (const auto& each : m_plugins) {
        if (!each->compressAllowed())
            continue;
        offered.append(each->archiveName());
        SCOPED_TRACE(each->rootPrefix().toStdString());
        const QString name = QStringLiteral("p.") + each->defaultExtension();
        // The plug-in makes a new archive in the folder instead of entering one that exists, so
        // its root starts out without entries.
        const MivFileDataPtr made = each->makeInstanceForParent(item(path(QStringLiteral("packed"))), name);
        const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(made);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->createEntryWithParent(nullptr, QStringLiteral("a.txt"), false, QString(),
                                              item(path(QStringLiteral("src/a.txt"))), nullptr),
                  nullptr);
        ASSERT_NE(root->createEntryWithParent(nullptr, QStringLiteral("b.bin"), false, QString(),
                                              item(path(QStringLiteral("src/docs/b.bin"))), nullptr),
                  nullptr);
        // Closed before the file is looked at, so bsdtar and the second root see the archive as
        // the first one left it.
        root->close();
        const QString archive = path(QStringLiteral("packed/") + name);
        EXPECT_EQ(listed(archive), (QStringList{"a.txt", "b.bin"}));
        const auto reopened = open(each, archive);
        ASSERT_NE(reopened, nullptr);
        const QString out = QStringLiteral("unpacked-") + each->rootPrefix();
        ASSERT_NE(copyOut(child(reopened, QStringLiteral("b.bin")), out), nullptr);
        EXPECT_EQ(readAll(path(out + QStringLiteral("/b.bin"))), pattern(70000));
        reopened->close();
    }
    // An exact list in the order of m_plugins. It fails when a format is gained, lost or moved;
    // RAR and RPM are not in it because they do not offer packing.
    EXPECT_EQ(offered,
              (QStringList{"GZIP Archiver", "7-ZIP Archiver", "BZIP2 Archiver", "AR Archiver", "ISO9660 Archiver"}));
}

// The descriptors of what the process holds open in the folder, as the
// kernel names them (an unnamed file shows as "<folder>/#<inode> (deleted)").
QStringList openIn(qint64 pid, const QString& folder)
{
    // The kernel names open files by their resolved path, so the folder is resolved as well, or
    // one reached through a link would match nothing. The slash at the end keeps a folder whose
    // name merely begins the same from matching.
    const QString prefix = plat::Path::realPath(folder) + QLatin1Char('/');
    QStringList held;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir leaves out links whose target does not exist unless System is asked for, and a deleted
    // or unnamed file is just such a link.
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
        if (target.startsWith(prefix))
            held.append(target.mid(prefix.size()));
    }
    return held;
}

// An add killed with SIGKILL halfway through its rewrite (the probe stops
// for good once the first new entry is in the new archive, and says so)
// leaves the archive byte for byte and nothing beside it; the next add
// then writes the old and the new entries.
TEST_F(LibArchiveTest, AnAddKilledHalfwayLeavesTheArchiveWhole)
{
    makeSource();
    makeFolder(path(QStringLiteral("new")));
    QStringList sources;
    for (int i = 0; i < 3; ++i) {
        write(path(QStringLiteral("new/n%1.bin").arg(i)), pattern(30000 + i));
        sources.append(path(QStringLiteral("new/n%1.bin").arg(i)));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The probe is a process of its own and would otherwise use the settings and data of whoever
    // runs the tests. These variables turn it to the test's folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("home/state")));
    const QStringList old{"a.txt", "docs", "docs/b.bin", "docs/ж.txt"};
    const QStringList added{"a.txt", "docs", "docs/b.bin", "docs/ж.txt", "n0.bin", "n1.bin", "n2.bin"};
    const QList<std::pair<const char*, QStringList>> cases{
        {"tar.gz", {QStringLiteral("-cz")}},
        {"7z", {QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-c")}},
    };
    for (const auto& [extension, options] : cases) {
        SCOPED_TRACE(extension);
        // One folder per format, holding nothing but the archive, so that the listings below can
        // demand exactly one name.
        const QString folder = path(QStringLiteral("at-") + QString::fromUtf8(extension));
        makeFolder(folder);
        const QString name = QStringLiteral("k.") + QString::fromUtf8(extension);
        // pack() puts the test's folder in front of the name, so it is given the relative
        // at-tar.gz/k.tar.gz and not the full path.
        const QString archive = pack(QFileInfo(folder).fileName() + QLatin1Char('/') + name, options,
                                     {QStringLiteral("a.txt"), QStringLiteral("docs")});
        const QByteArray before = readAll(archive);

        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(mivtest::probeExecutable(),
                    QStringList{QStringLiteral("archive-add"), QStringLiteral("--hold-after-first"), archive}
                        + sources);
        ASSERT_TRUE(probe.waitForStarted(60000));
        // Output may arrive in pieces, so this waits until a whole line is there. A probe that
        // ends or stays silent for 60 seconds fails the assertion, with its error output in the
        // message.
        while (!probe.canReadLine())
            ASSERT_TRUE(probe.waitForReadyRead(60000)) << probe.readAllStandardError().toStdString();
        EXPECT_TRUE(probe.readLine().startsWith("holding\t"));
        const QStringList held = openIn(probe.processId(), folder);
        // Exactly one: the new archive being written. At this point the probe no longer holds the
        // old one, or it would be counted too.
        ASSERT_EQ(held.size(), 1) << held.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(held.first().endsWith(QLatin1String("(deleted)"))) << "the new archive, unnamed, half written";
        ::kill(pid_t(probe.processId()), SIGKILL);
        ASSERT_TRUE(probe.waitForFinished(60000));
        // Ended by the signal and not by itself, so none of the probe's own tidying up could have
        // run. What the folder looks like below is the kernel's doing: a file without a name goes
        // when its last descriptor is closed.
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

        EXPECT_EQ(readAll(archive), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{name});
        EXPECT_EQ(listed(archive), old);

        QProcess next;
        next.setProcessEnvironment(environment);
        // The same add without the option that makes it stop, run on the archive the killed probe
        // left.
        next.start(mivtest::probeExecutable(), QStringList{QStringLiteral("archive-add"), archive} + sources);
        ASSERT_TRUE(next.waitForFinished(60000));
        EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString()
                                      << next.readAllStandardOutput().toStdString();
        EXPECT_EQ(listed(archive), added);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{name});
    }
}

// A file that is no archive is an answer, not an error: telling it apart
// logs nothing at error level (the log's errors also go to the system
// journal), and the file is read once for all the plug-ins that ask, as
// the cursor landing on it asks them all, and not again while it stays as
// it was; once it changes it is read again.
TEST_F(LibArchiveTest, APlainFileIsToldApartOnceAndWithoutAnError)
{
    MivPluginSource::registerWithSettings();
    MivContext::resetForTesting();
    const auto context = MivContext::context();
    // Asked for before the log is captured and the count is taken, so that whatever loading the
    // plug-ins logs or reads stays out of both.
    context->plugins();
    write(path(QStringLiteral("notes.txt")), QByteArrayLiteral("plain words, no archive"));
    const MivFileDataPtr notes = item(path(QStringLiteral("notes.txt")));

    const mivtest::CapturedLog log;
    const int before = MivLibArchiveReader::detectionCount();
    EXPECT_FALSE(context->holdsArchiveByContent({notes}));
    EXPECT_EQ(MivLibArchiveReader::detectionCount() - before, 1);
    // Another way of asking the same question about the same file. The count below stays at 1, so
    // it is answered from what the first one found.
    EXPECT_EQ(context->resolveArchivePlugin(notes), nullptr);
    EXPECT_EQ(MivLibArchiveReader::detectionCount() - before, 1) << "the file did not change";
    // Takes in warnings as well as errors, so not even a warning may be logged.
    EXPECT_EQ(log.textsAtLeast(plat::LogLevel::Warning), QStringList());

    makeSource();
    const QByteArray packed =
        readAll(pack(QStringLiteral("t.tar.gz"), {QStringLiteral("-cz")}, {QStringLiteral("a.txt")}));
    // The same path now holds a gzip archive, and a new item is made for it below. An answer
    // remembered by the path alone would still say that it is no archive.
    write(path(QStringLiteral("notes.txt")), packed);
    EXPECT_TRUE(context->holdsArchiveByContent({item(path(QStringLiteral("notes.txt")))}));
    EXPECT_EQ(MivLibArchiveReader::detectionCount() - before, 2);
    MivContext::resetForTesting();
}

// A file that changes while it is copied into an archive leaves no entry
// there, in any format: its bytes read before the change would otherwise
// stand in the archive as the file. The entries copied before it stay.
// The change comes at the copier's report after the first chunk.
TEST_F(LibArchiveTest, AFileChangedWhileItIsAddedLeavesNoEntry)
{
    makeFolder(path(QStringLiteral("packed")));
    write(path(QStringLiteral("steady.txt")), QByteArrayLiteral("steady"));
    write(path(QStringLiteral("changing.bin")), pattern(300000));
    const QByteArray native = QFile::encodeName(path(QStringLiteral("changing.bin")));
    // Zip is put in by hand; the loop below adds those of the fixture's plug-ins that can pack.
    QList<std::shared_ptr<MivArchivePlugin>> writers{std::make_shared<MivZipArchivePlugin>()};
    for (const auto& each : m_plugins) {
        if (each->compressAllowed())
            writers.append(each);
    }
    for (const auto& each : writers) {
        SCOPED_TRACE(each->rootPrefix().toStdString());
        const QString name = QStringLiteral("p.") + each->defaultExtension();
        const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(
            each->makeInstanceForParent(item(path(QStringLiteral("packed"))), name));
        ASSERT_NE(root, nullptr);
        optest::CopierRun run;
        plat::Error error;
        // The copy answers the number of bytes, 6 for steady, and -1 when it fails. This entry
        // goes in first, to show later that the failure after it takes nothing else along.
        EXPECT_EQ(run.copy(item(path(QStringLiteral("steady.txt"))),
                           root->createChild(QStringLiteral("steady.txt"), false), &error),
                  6)
            << error.localizedDescription().toStdString();
        // The last argument is called when the copier reports progress, and changes the source on
        // disk under the copy. At 300000 bytes the file is long enough to be still under way at
        // the first report.
        EXPECT_EQ(run.copy(item(path(QStringLiteral("changing.bin"))),
                           root->createChild(QStringLiteral("changing.bin"), false), &error,
                           [&native] { mivtest::rewriteInPlace(native); }),
                  -1);
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("changed while it was being copied")))
            << error.localizedDescription().toStdString();
        root->close();
        // Only the first file is there, so the bytes of changing.bin that had already been read
        // did not become an entry.
        EXPECT_EQ(listed(path(QStringLiteral("packed/") + name)), QStringList{"steady.txt"});
    }
}

// An entry whose bytes stop short of its size cannot be taken back out of
// the archive's stream (the library pads it with zeros when the next entry
// begins or the archive ends): the writer then commits nothing and the
// archive stays as it was, whether more entries came after it or not.
TEST_F(LibArchiveTest, AWriterWhoseEntryStoppedShortCommitsNothing)
{
    makeSource();
    const QString archive = pack(QStringLiteral("t.tar.gz"), {QStringLiteral("-cz")}, {QStringLiteral("a.txt")});
    const QByteArray before = readAll(archive);
    // Both rounds use the same archive and the same saved bytes, which works because neither round
    // may change it.
    for (const bool more : {true, false}) {
        SCOPED_TRACE(more ? "an entry after it" : "the last entry");
        plat::Error error;
        const auto writer = MivLibArchiveWriter::create(archive, MivLibArchiveFormat::kGzip, &error);
        ASSERT_NE(writer, nullptr) << error.localizedDescription().toStdString();
        // Announces 10 bytes, of which the next call delivers 5. Each of these calls succeeds by
        // itself, so the shortage is not yet an error here.
        ASSERT_TRUE(writer->beginFile(QStringLiteral("short.bin"), 10, 0644, QDateTime(), &error));
        ASSERT_TRUE(writer->writeData("12345", 5, &error));
        if (more) {
            // The calls after the short entry succeed as well, which is why they use EXPECT_TRUE.
            // The writer keeps the shortage in mind and refuses only in commit(), so a caller must
            // not take these answers for a sound archive.
            EXPECT_TRUE(writer->addFolder(QStringLiteral("later/"), 0755, QDateTime(), &error));
            EXPECT_TRUE(writer->copyFrom(archive, {}, &error)) << error.localizedDescription().toStdString();
        }
        EXPECT_FALSE(writer->commit(&error));
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("stopped short")))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(readAll(archive), before);
    }
}

} // namespace
