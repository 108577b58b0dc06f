// The search through folder items: a remote folder on a real SFTP server,
// and the insides of zip archives that a local walk meets.
#include "app/search/MivSearchWindowController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/Path.h"
#include "support/ConnectedRemoteFolder.h"
#include "support/NamedPipe.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <zip.h>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using mivtest::waitUntil;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A zip of the entries (name, bytes), each stored or deflated.
bool writeZip(const QString& path, const QList<std::tuple<QByteArray, QByteArray, bool>>& entries)
{
    QDir().mkpath(QFileInfo(path).path());
    int code = 0;
    zip_t* archive = zip_open(plat::Path::toNative(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    bool ok = true;
    for (const auto& [name, bytes, stored] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            continue;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return ok;
}

// A list as one line for the failure messages.
std::string shown(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the search to its end; each record as its key with a leading `base`
// cut off ("/" after folders), groups as "GROUP text".
QStringList search(MivSearchWindowController& controller, const MivSearchCriteria& criteria, const QString& base)
{
    QSignalSpy finished(&controller, &MivSearchWindowController::searchFinished);
    EXPECT_TRUE(controller.doSearch(criteria));
    EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    auto keyOf = [&](const MivSearchRecord& record) {
        QString key = record.pathKey;
        if (key.startsWith(base + u'/'))
            key = key.mid(base.size() + 1);
        return key + (record.fileDir ? QStringLiteral("/") : QString());
    };
    QStringList found;
    for (const MivSearchRecord& record : controller.results()) {
        if (!record.isGroup()) {
            found.append(keyOf(record));
            continue;
        }
        found.append(QStringLiteral("GROUP ") + record.displayInfo);
        for (const MivSearchRecord& member : record.childrenData)
            found.append(QStringLiteral("  ") + keyOf(member));
    }
    return found;
}

class SearchSftp : public sftptest::SftpServerTest
{
protected:
    // The test's served folder as the connection sheet opens an address,
    // logged in with the fixture's key.
    MivFileDataPtr openServed()
    {
        return mivtest::connectedRemoteFolder(rootUrl(served() + u'/'),
                                              mivtest::keyFileDescriptor(server().clientKey()));
    }
};

} // namespace

// The remote folder is walked through its listings and its files read
// through their downloaders: names, depth, exclusions, contents and
// duplicates by contents, a link back to the top reported and not entered,
// and a FIFO on the server never waited on.
TEST_F(SearchSftp, RemoteFolderThroughItsItems)
{
    ASSERT_TRUE(writeFile(served(QStringLiteral("a.txt")), "a needle here"));
    ASSERT_TRUE(writeFile(served(QStringLiteral("sub/b.txt")), "nothing"));
    ASSERT_TRUE(writeFile(served(QStringLiteral("sub/deep/c.TXT")), QByteArray(40000, ' ') + "NEEDLE"));
    ASSERT_TRUE(writeFile(served(QStringLiteral("sub/deep/copy.dat")), "a needle here"));
    ASSERT_TRUE(writeFile(served(QStringLiteral("skip/x.txt")), "needle"));
    ASSERT_EQ(::symlink(plat::Path::toNative(served()).constData(),
                        plat::Path::toNative(served(QStringLiteral("sub/loop"))).constData()),
              0);
    mivtest::NamedPipe pipe(served(QStringLiteral("pipe.txt")), std::chrono::seconds(20));
    ASSERT_TRUE(pipe.isValid());

    const MivFileDataPtr folder = openServed();
    ASSERT_NE(folder, nullptr);
    const QString base = folder->pathKey().chopped(folder->pathKey().endsWith(u'/') ? 1 : 0);

    MivSearchCriteria criteria;
    criteria.startItem = folder;
    criteria.pattern = QString();
    criteria.exclusions = {MivSearchExclusionItem({QStringLiteral("skip")})};
    MivSearchWindowController controller;
    EXPECT_EQ(
        shown(search(controller, criteria, base)),
        shown(QStringList{QStringLiteral("a.txt"), QStringLiteral("pipe.txt"), QStringLiteral("sub/"),
                          QStringLiteral("sub/b.txt"), QStringLiteral("sub/deep/"), QStringLiteral("sub/deep/c.TXT"),
                          QStringLiteral("sub/deep/copy.dat"), QStringLiteral("sub/loop/")}));
    ASSERT_FALSE(controller.results().isEmpty());
    EXPECT_NE(controller.results().first().fileData, nullptr) << "records of the item walk carry their items";

    struct Case
    {
        const char* pattern;
        quint64 depth;
        const char* text;
        bool notContains;
        QStringList found;
    };
    const Case cases[] = {
        {"*.txt",
         2,
         nullptr,
         false,
         {QStringLiteral("a.txt"), QStringLiteral("pipe.txt"), QStringLiteral("sub/b.txt")}},
        {"",
         0,
         "needle",
         false,
         {QStringLiteral("a.txt"), QStringLiteral("sub/deep/c.TXT"), QStringLiteral("sub/deep/copy.dat")}},
        // The pipe cannot be read: it counts as not holding the text.
        {"*.txt", 0, "needle", true, {QStringLiteral("pipe.txt"), QStringLiteral("sub/b.txt")}},
    };
    for (const Case& c : cases) {
        MivSearchCriteria named = criteria;
        named.pattern = QString::fromUtf8(c.pattern);
        named.depth = c.depth;
        named.textToFindCheck = c.text != nullptr;
        named.textToFind = QString::fromUtf8(c.text);
        named.notContains = c.notContains;
        EXPECT_EQ(shown(search(controller, named, base)), shown(c.found)) << c.pattern << " " << (c.text ? c.text : "");
    }
    EXPECT_FALSE(pipe.releasedByTimer()) << "the search waited on the server's pipe";

    MivSearchCriteria duplicates = criteria;
    duplicates.options.checkDuplicates = true;
    duplicates.options.dupSizeState = true;
    duplicates.options.dupContentsState = true;
    EXPECT_EQ(shown(search(controller, duplicates, base)),
              shown(QStringList{QStringLiteral("GROUP 13 bytes [2]"), QStringLiteral("  a.txt"),
                                QStringLiteral("  sub/deep/copy.dat")}));
    folder->close();
}

class SearchArchives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        MivErrorPresenter::setPresentationHandler([](const plat::Error&) {});
    }
    void TearDown() override { MivErrorPresenter::setPresentationHandler(nullptr); }
    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }
    QString base() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

// Zips met by the local walk are searched through the zip plug-in's
// entries, with archive keys; their own bytes are not searched, exclusions
// apply inside, and an archive inside an archive stays closed.
TEST_F(SearchArchives, ZipEntriesAreSearchedWithArchiveKeys)
{
    const QByteArray inner = [&] {
        const QString at = path(QStringLiteral("inner.tmp"));
        EXPECT_TRUE(writeZip(at, {{"deepest.txt", "needle", true}}));
        const QByteArray bytes = readAll(at);
        QFile::remove(at);
        return bytes;
    }();
    ASSERT_TRUE(writeFile(path(QStringLiteral("plain.txt")), "a needle"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("fake.zip")), "not an archive, but a needle"));
    ASSERT_TRUE(writeZip(path(QStringLiteral("docs.zip")), {{"inner/hit.txt", "the Needle inside", false},
                                                            {"miss.txt", "nothing", false},
                                                            {"build/skip.txt", "needle", false},
                                                            {"nested.zip", inner, true}}));
    // A broken archive is searched as far as it can be, and the rest goes on.
    ASSERT_TRUE(
        writeFile(path(QStringLiteral("sub/broken.zip")), QByteArray("PK\x03\x04needle") + QByteArray(200, 'x')));
    // Stored, so the archive's own bytes hold the text.
    ASSERT_TRUE(writeZip(path(QStringLiteral("sub/stored.zip")), {{"open.txt", "needle in the open", true}}));

    MivSearchCriteria criteria;
    criteria.startPath = base();
    criteria.pattern = QString();
    criteria.options.searchInArchives = true;
    criteria.exclusions = {MivSearchExclusionItem({QStringLiteral("build")})};
    criteria.textToFindCheck = true;
    criteria.textToFind = QStringLiteral("needle");
    MivSearchWindowController controller;
    const QString docs = QStringLiteral("zip://") + base().mid(1) + QStringLiteral("/docs.zip!/");
    const QString stored = QStringLiteral("zip://") + base().mid(1) + QStringLiteral("/sub/stored.zip!/");
    EXPECT_EQ(shown(search(controller, criteria, base())),
              shown(QStringList{QStringLiteral("fake.zip"), QStringLiteral("plain.txt"),
                                docs + QStringLiteral("inner/hit.txt"), docs + QStringLiteral("nested.zip"),
                                stored + QStringLiteral("open.txt")}));
    EXPECT_EQ(controller.progressText(), QStringLiteral("[5 files and 0 directories found]"));
    for (const MivSearchRecord& record : controller.results()) {
        if (record.pathKey.startsWith(QStringLiteral("zip:"))) {
            EXPECT_NE(record.fileData, nullptr) << record.pathKey.toStdString();
        }
    }

    // Inverted: the archives themselves are still not reported.
    criteria.notContains = true;
    const QStringList missing = search(controller, criteria, base());
    EXPECT_TRUE(missing.contains(docs + QStringLiteral("miss.txt"))) << shown(missing);
    EXPECT_FALSE(missing.contains(QStringLiteral("docs.zip")));
    EXPECT_FALSE(missing.contains(QStringLiteral("sub/stored.zip")));
    EXPECT_FALSE(missing.contains(QStringLiteral("sub/broken.zip")));

    // Names alone: folders of the archive too, with the same depth rule
    // inside as outside.
    MivSearchCriteria names;
    names.startPath = base();
    names.pattern = QStringLiteral("*.txt");
    names.options.searchInArchives = true;
    names.depth = 1;
    EXPECT_EQ(shown(search(controller, names, base())),
              shown(QStringList{QStringLiteral("plain.txt"), docs + QStringLiteral("miss.txt")}));
}

// Stop answers while archives are being opened and searched: the search
// ends with what it found and its status line, and a new one runs whole.
TEST_F(SearchArchives, StopEndsTheArchiveSearchesToo)
{
    QList<std::tuple<QByteArray, QByteArray, bool>> entries;
    for (int i = 0; i < 50; ++i)
        entries.append({QByteArray("e") + QByteArray::number(i) + ".txt", QByteArray(3000, 'x') + "needle", false});
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(writeZip(path(QStringLiteral("d%1/a%2.zip").arg(i % 5).arg(i)), entries));

    MivSearchCriteria criteria;
    criteria.startPath = base();
    criteria.pattern = QString();
    criteria.options.searchInArchives = true;
    criteria.textToFindCheck = true;
    criteria.textToFind = QStringLiteral("needle");
    MivSearchWindowController controller;
    QSignalSpy finished(&controller, &MivSearchWindowController::searchFinished);
    ASSERT_TRUE(controller.doSearch(criteria));
    ASSERT_TRUE(waitUntil([&] { return !controller.results().isEmpty() || finished.count() == 1; }));
    controller.doStop();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(controller.progressText(),
              QStringLiteral("[%1 files and 0 directories found]").arg(controller.results().size()));
    EXPECT_EQ(controller.filesCount(), controller.results().size());

    EXPECT_EQ(search(controller, criteria, base()).size(), 30 * 50);
}
