/*
 * Exercises a password store kept in a folder of files, from single look-ups up to several
 * processes writing at once. The fixture gives each test a folder path of its own that does not
 * exist yet, and the store makes it on the first add. Tests act through the store's calls and then
 * look at the files behind it: their modes, their bytes and which ones are present. Faults come in
 * through a process-wide injector or by damaging the files directly. The list format is also
 * tested alone, without a folder.
 */
#include "platform/KeyringFileStore.h"
#include "platform/KeyringFileFormat.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "support/CapturedLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using plat::KeyringFileFormat;
using plat::KeyringFileStore;
using plat::KeyringGenericKey;
using plat::KeyringInternetKey;
using plat::KeyringRecord;
namespace osstatus = plat::osstatus;

constexpr quint32 kFtp = plat::keyringFourCharCode("ftp ");

// A missing file, an unreadable one and a folder all give empty bytes, so callers that need to
// tell these apart check existence separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Uses lstat, so a link is judged itself and not what it points to. A failed call gives 0, which
// none of the expected modes equals.
mode_t modeOf(const QString& path)
{
    struct stat status
    {};
    return plat::Path::lstat(path, &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Everything the folder holds, in one buffer, for searching.
QByteArray folderBytes(const QString& folder)
{
    QByteArray all;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        all += readAll(folder + QLatin1Char('/') + name);
    return all;
}

QStringList asideNames(const QString& folder, const char* name)
{
    // The filter lists folders as well as files, since one of the damage cases puts a folder where
    // the item file belongs and that folder gets moved aside too.
    return QDir(folder).entryList({QString::fromLatin1(name) + QStringLiteral(".unreadable-*")},
                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

// Only the account varies; the other fields are fixed, so two calls with the same account name the
// same item.
KeyringInternetKey ftpKey(const QString& account = QStringLiteral("tester"))
{
    return {QStringLiteral("127.0.0.1"), account, QStringLiteral("/pub"), 2121, kFtp};
}

class KeyringFileStoreTest : public ::testing::Test
{
protected:
    // The injector is static and shared by every store in the process. Clearing it here covers a
    // test that stops at an ASSERT while a fault is still set, which would otherwise break the
    // tests after it.
    void TearDown() override { KeyringFileStore::setFaultInjector({}); }

    QString folder() const { return m_dir.path() + QStringLiteral("/mivo-keyring"); }
    QString file(const char* name) const { return folder() + QLatin1Char('/') + QString::fromLatin1(name); }

    // Must stay declared before m_store: members are built in order of declaration, and the
    // initializer of m_store calls folder(), which reads m_dir.
    QTemporaryDir m_dir{mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX")};
    KeyringFileStore m_store{folder()};
};

TEST_F(KeyringFileStoreTest, FolderAndFilesAreTheUsersAlone)
{
    // A look-up makes nothing; the first add makes the folder and its files.
    EXPECT_EQ(m_store.findInternetPassword(ftpKey(), nullptr), osstatus::errSecItemNotFound);
    EXPECT_FALSE(QFileInfo::exists(folder()));
    ASSERT_EQ(m_store.addInternetPassword(ftpKey(), "secret"), osstatus::errSecSuccess);
    EXPECT_EQ(modeOf(folder()), 0700u);
    for (const char* name :
         {KeyringFileStore::kKeyFileName, KeyringFileStore::kItemsFileName, KeyringFileStore::kLockFileName}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modeOf(file(name)), 0600u);
    }
    // The name under which a new list is written must be gone after a good write, because the
    // finished file has been renamed over the item file.
    EXPECT_FALSE(QFileInfo::exists(file(KeyringFileStore::kNewItemsFileName)));
    EXPECT_EQ(m_store.location(), folder());

    // A folder others could enter, or a file others could read, is closed again.
    ASSERT_EQ(::chmod(plat::Path::toNative(folder()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(plat::Path::toNative(file(KeyringFileStore::kItemsFileName)).constData(), 0644), 0);
    // Even a look-up tightens the modes: 0755 on the folder goes back to 0700, and 0644 on the
    // item file back to 0600.
    EXPECT_EQ(m_store.findInternetPassword(ftpKey(), nullptr), osstatus::errSecSuccess);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file(KeyringFileStore::kItemsFileName)), 0600u);

    // Neither the password nor the names appear in clear.
    const QByteArray stored = folderBytes(folder());
    EXPECT_FALSE(stored.contains("secret"));
    EXPECT_FALSE(stored.contains("tester"));
    EXPECT_FALSE(stored.contains("127.0.0.1"));
}

TEST_F(KeyringFileStoreTest, OddPasswordBytesComeBackExactly)
{
    // Values with a zero byte are given an explicit length, since a plain literal would end at
    // that byte. The 70000-byte value is longer than a 16-bit length field could express (65535).
    const QByteArray passwords[] = {
        QByteArray("a\0b", 3),
        "line\nend",
        "crlf\r\n",
        "\r",
        QByteArray("\xff\xfe\x00\x80", 4),
        "  spaced  ",
        QByteArray(70000, 'x'),
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
    };
    int index = 0;
    for (const QByteArray& password : passwords) {
        SCOPED_TRACE(index);
        const QString account = QStringLiteral("user%1").arg(index++);
        ASSERT_EQ(m_store.addInternetPassword(ftpKey(account), password), osstatus::errSecSuccess);
        ASSERT_EQ(m_store.addGenericPassword({QStringLiteral("SSH"), account}, password), osstatus::errSecSuccess);
    }
    // Reading starts after the last add, so each item must also have survived the rewrites caused
    // by the later ones. The account names are rebuilt from the same running index.
    index = 0;
    for (const QByteArray& password : passwords) {
        SCOPED_TRACE(index);
        const QString account = QStringLiteral("user%1").arg(index++);
        QByteArray found;
        ASSERT_EQ(m_store.findInternetPassword(ftpKey(account), &found), osstatus::errSecSuccess);
        EXPECT_EQ(found, password);
        found.clear();
        ASSERT_EQ(m_store.findGenericPassword({QStringLiteral("SSH"), account}, &found), osstatus::errSecSuccess);
        EXPECT_EQ(found, password);
    }
}

TEST_F(KeyringFileStoreTest, ProtocolZeroSearchesAnyProtocolButAddsExactly)
{
    ASSERT_EQ(m_store.addInternetPassword(ftpKey(), "one"), osstatus::errSecSuccess);
    KeyringInternetKey any = ftpKey();
    any.protocol = 0;
    QByteArray found;
    EXPECT_EQ(m_store.findInternetPassword(any, &found), osstatus::errSecSuccess);
    EXPECT_EQ(found, "one");
    // An add of protocol 0 is an item of its own, not a duplicate.
    EXPECT_EQ(m_store.addInternetPassword(any, "two"), osstatus::errSecSuccess);
    EXPECT_EQ(m_store.addInternetPassword(any, "three"), osstatus::errSecDuplicateItem);
    KeyringInternetKey otherProtocol = ftpKey();
    otherProtocol.protocol = plat::keyringFourCharCode("ssh ");
    // Both an ftp item and a protocol 0 item are stored by now. The wildcard works on the
    // searching side only: a stored 0 does not answer a search for another protocol.
    EXPECT_EQ(m_store.findInternetPassword(otherProtocol, nullptr), osstatus::errSecItemNotFound);
    // Generic and internet items never answer for each other.
    EXPECT_EQ(m_store.findGenericPassword({QStringLiteral("127.0.0.1"), QStringLiteral("tester")}, nullptr),
              osstatus::errSecItemNotFound);
}

// A write that fails anywhere before the new list takes its name leaves the
// old file exactly as it was and nothing beside it.
TEST_F(KeyringFileStoreTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(m_store.addInternetPassword(ftpKey(), "old"), osstatus::errSecSuccess);
    const QByteArray before = readAll(file(KeyringFileStore::kItemsFileName));
    for (const auto step :
         {KeyringFileStore::WriteStep::Write, KeyringFileStore::WriteStep::Sync, KeyringFileStore::WriteStep::Rename}) {
        SCOPED_TRACE(int(step));
        // The injector is asked at each step and returns an errno to fail it or 0 to let it go on.
        // With step set to Rename, writing and syncing succeed and only the last move fails.
        KeyringFileStore::setFaultInjector([step](KeyringFileStore::WriteStep at) { return at == step ? ENOSPC : 0; });
        // Both a change to an existing item and an add of a new one are tried, and the ENOSPC
        // shows up as errSecIO in either case.
        EXPECT_EQ(m_store.modifyInternetPassword(ftpKey(), "new"), osstatus::errSecIO);
        EXPECT_EQ(m_store.addGenericPassword({QStringLiteral("SSH"), QStringLiteral("/k")}, "pass"),
                  osstatus::errSecIO);
        KeyringFileStore::setFaultInjector({});
        // Each write uses a fresh nonce, so equal bytes prove that the file was not rewritten at
        // all, not merely that it holds the same items.
        EXPECT_EQ(readAll(file(KeyringFileStore::kItemsFileName)), before);
        EXPECT_FALSE(QFileInfo::exists(file(KeyringFileStore::kNewItemsFileName)));
        QByteArray found;
        EXPECT_EQ(m_store.findInternetPassword(ftpKey(), &found), osstatus::errSecSuccess);
        EXPECT_EQ(found, "old");
        EXPECT_EQ(m_store.findGenericPassword({QStringLiteral("SSH"), QStringLiteral("/k")}, nullptr),
                  osstatus::errSecItemNotFound);
    }
}

// A file that fails its check is never read in part nor written over: it
// is moved aside, logged, and the store starts afresh.
TEST_F(KeyringFileStoreTest, DamagedFilesAreMovedAsideNotOverwritten)
{
    // A damage gets the paths of both the item file and the key file and alters one of them.
    // Losing or changing the key counts as damage, because the items can then no longer be opened.
    struct Damage
    {
        const char* name;
        std::function<void(const QString& items, const QString& key)> apply;
    };
    const Damage damages[] = {
        {"truncated", [](const QString& items, const QString&) { writeAll(items, readAll(items).left(30)); }},
        {"one bit flipped",
         [](const QString& items, const QString&) {
             QByteArray bytes = readAll(items);
             // One bit in the middle of the file is flipped, which leaves the length unchanged, so
             // the size cannot give the damage away.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             writeAll(items, bytes);
         }},
        {"bytes appended", [](const QString& items, const QString&) { writeAll(items, readAll(items) + "extra"); }},
        {"empty", [](const QString& items, const QString&) { writeAll(items, QByteArray()); }},
        {"another key", [](const QString&, const QString& key) { writeAll(key, QByteArray(32, 'k')); }},
        {"key cut short", [](const QString&, const QString& key) { writeAll(key, QByteArray(5, 'k')); }},
        {"key gone", [](const QString&, const QString& key) { QFile::remove(key); }},
        {"items a link",
         [](const QString& items, const QString&) {
             const QString target = items + QStringLiteral(".target");
             // The true file is moved away and a link to it put in its place. The content is
             // intact, yet the store must refuse it because the item file is a link.
             QFile::rename(items, target);
             QFile::link(target, items);
         }},
        {"items a folder",
         [](const QString& items, const QString&) {
             QFile::remove(items);
             QDir().mkdir(items);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Starting from no folder in every round means that the single aside file counted below
        // comes from this damage and not from an earlier one.
        QDir(folder()).removeRecursively();
        ASSERT_EQ(m_store.addInternetPassword(ftpKey(), "kept-secret"), osstatus::errSecSuccess);
        damage.apply(file(KeyringFileStore::kItemsFileName), file(KeyringFileStore::kKeyFileName));
        // Read before the look-up, because the look-up is what moves the file; afterwards the
        // bytes are found under the aside name.
        const QByteArray damaged = readAll(file(KeyringFileStore::kItemsFileName));

        mivtest::CapturedLog log;
        QByteArray found;
        // Damage is answered as not found and not as an I/O error, so a caller goes on as with an
        // empty store; the log is where the damage shows.
        EXPECT_EQ(m_store.findInternetPassword(ftpKey(), &found), osstatus::errSecItemNotFound);
        EXPECT_TRUE(found.isEmpty());
        const QStringList aside = asideNames(folder(), KeyringFileStore::kItemsFileName);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(folder() + QLatin1Char('/') + aside.first()), damaged) << "kept as it was";
        EXPECT_GT(log.count(QStringLiteral("moved to")), 0) << log.texts().join(u'\n').toStdString();
        // The log may tell where the file went but must not contain the password.
        EXPECT_EQ(log.count(QStringLiteral("kept-secret")), 0);

        // The store works again from empty.
        EXPECT_EQ(m_store.addInternetPassword(ftpKey(), "new"), osstatus::errSecSuccess);
        EXPECT_EQ(m_store.findInternetPassword(ftpKey(), &found), osstatus::errSecSuccess);
        EXPECT_EQ(found, "new");
    }
}

// --- The file format on its own ---

std::vector<KeyringRecord> sampleRecords()
{
    // One record of each kind. The internet secret has a zero byte inside, and the generic record
    // leaves path, port and protocol at their defaults, so a round trip covers those as well.
    KeyringRecord internet;
    internet.kind = KeyringRecord::Kind::Internet;
    internet.serverOrService = "host";
    internet.account = "user";
    internet.path = "/p";
    internet.port = 21;
    internet.protocol = kFtp;
    internet.secret = QByteArray("s\0s", 3);
    KeyringRecord generic;
    generic.kind = KeyringRecord::Kind::Generic;
    generic.serverOrService = "SSH";
    generic.account = "/home/u/.ssh/id";
    generic.secret = "phrase";
    return {internet, generic};
}

TEST(KeyringFileFormatTest, EveryAlteredByteFailsTheWholeFile)
{
    const QByteArray key(KeyringFileFormat::kKeySize, 'k');
    const auto file = KeyringFileFormat::write(sampleRecords(), key);
    ASSERT_TRUE(file);
    ASSERT_EQ(KeyringFileFormat::read(*file, key), sampleRecords());
    // The loop covers the whole file, so any bytes that lie outside the encrypted part must be
    // protected by the check too.
    for (qsizetype i = 0; i < file->size(); ++i) {
        QByteArray altered = *file;
        altered[i] = char(altered[i] ^ 0x40);
        EXPECT_FALSE(KeyringFileFormat::open(altered, key)) << "byte " << i;
    }
    // Tries every shorter length from 0 up to one byte less than the file; none may open or be
    // read past its end.
    for (qsizetype length = 0; length < file->size(); ++length)
        EXPECT_FALSE(KeyringFileFormat::open(file->left(length), key)) << "length " << length;
    EXPECT_FALSE(KeyringFileFormat::open(*file, QByteArray(KeyringFileFormat::kKeySize, 'x')));
    // A key of the wrong length is refused like a wrong key.
    EXPECT_FALSE(KeyringFileFormat::open(*file, key.left(16)));
    // Each write has a nonce of its own.
    EXPECT_NE(KeyringFileFormat::write(sampleRecords(), key), file);
}

TEST(KeyringFileFormatTest, MalformedListsAreRefusedWhole)
{
    const QByteArray good = KeyringFileFormat::encodeList(sampleRecords());
    ASSERT_EQ(KeyringFileFormat::decodeList(good), sampleRecords());
    // An empty list decodes to an empty vector, which is a success; a refusal is an empty
    // optional, as the cases below expect.
    EXPECT_EQ(KeyringFileFormat::decodeList(KeyringFileFormat::encodeList({})), std::vector<KeyringRecord>());

    // Overwrites four bytes of the good list, lowest byte first, so 3 becomes 03 00 00 00. The
    // offsets used below follow the layout: the item count at 0, the kind of the first item at 4
    // and the length of its first field at 5.
    auto withU32At = [&](qsizetype offset, quint32 value) {
        QByteArray bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xff);
        return bytes;
    };
    // Each row breaks one rule of the list. A count of 3 over the two sample items makes the
    // reader run out of bytes, while 0xffffffff has to be refused by comparing it with the bytes
    // present, before room is made for that many items.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no count", QByteArray()},
        {"count larger than the bytes allow", withU32At(0, 0xffffffffu)},
        {"one item more than there is", withU32At(0, 3)},
        {"field longer than what remains", withU32At(5, 0x7fffffff)},
        {"unknown kind",
         [&] {
             QByteArray bytes = good;
             bytes[4] = char(9);
             return bytes;
         }()},
        {"bytes after the last item", good + "x"},
        {"cut inside an item", good.left(good.size() - 3)},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_FALSE(KeyringFileFormat::decodeList(item.bytes));
    }
}

// Moving the items out: all of them are read; only items still exactly as
// read are taken out (one changed meanwhile stays); the last one out takes
// the item and key files with it.
TEST_F(KeyringFileStoreTest, ItemsTakenOutLeaveNoSecretBehind)
{
    std::vector<KeyringRecord> none;
    ASSERT_EQ(m_store.allItems(&none), osstatus::errSecSuccess);
    EXPECT_TRUE(none.empty()) << "a folder that is not there holds nothing";

    ASSERT_EQ(m_store.addInternetPassword(ftpKey(QStringLiteral("a")), "pw-a"), osstatus::errSecSuccess);
    ASSERT_EQ(m_store.addInternetPassword(ftpKey(QStringLiteral("b")), "pw-b"), osstatus::errSecSuccess);
    ASSERT_EQ(m_store.addGenericPassword({QStringLiteral("SSH"), QStringLiteral("/k")}, "phrase"),
              osstatus::errSecSuccess);
    std::vector<KeyringRecord> all;
    ASSERT_EQ(m_store.allItems(&all), osstatus::errSecSuccess);
    ASSERT_EQ(all.size(), 3u);

    // "b" changes after it was read: taking the old "b" out leaves the new.
    ASSERT_EQ(m_store.modifyInternetPassword(ftpKey(QStringLiteral("b")), "pw-b2"), osstatus::errSecSuccess);
    // Relies on allItems giving the items in the order they were added, so these two are "a" and
    // "b". The old "b" still holds "pw-b" while the store has "pw-b2"; it matches nothing, and the
    // call succeeds all the same.
    ASSERT_EQ(m_store.removeItems({all[0], all[1]}), osstatus::errSecSuccess);
    QByteArray found;
    EXPECT_EQ(m_store.findInternetPassword(ftpKey(QStringLiteral("a")), nullptr), osstatus::errSecItemNotFound);
    ASSERT_EQ(m_store.findInternetPassword(ftpKey(QStringLiteral("b")), &found), osstatus::errSecSuccess);
    EXPECT_EQ(found, "pw-b2");
    // Two items are left, and they need the key to be opened.
    EXPECT_TRUE(QFile::exists(file(KeyringFileStore::kKeyFileName)));

    std::vector<KeyringRecord> rest;
    ASSERT_EQ(m_store.allItems(&rest), osstatus::errSecSuccess);
    ASSERT_EQ(rest.size(), 2u);
    ASSERT_EQ(m_store.removeItems(rest), osstatus::errSecSuccess);
    EXPECT_FALSE(QFile::exists(file(KeyringFileStore::kItemsFileName)));
    EXPECT_FALSE(QFile::exists(file(KeyringFileStore::kKeyFileName)));
    // rest still holds two records when passed in, so this also shows that allItems replaces the
    // content of the vector and does not append to it.
    ASSERT_EQ(m_store.allItems(&rest), osstatus::errSecSuccess);
    EXPECT_TRUE(rest.empty());
    // The store goes on: a new item makes a new key.
    ASSERT_EQ(m_store.addInternetPassword(ftpKey(), "again"), osstatus::errSecSuccess);
    ASSERT_EQ(m_store.findInternetPassword(ftpKey(), &found), osstatus::errSecSuccess);
    EXPECT_EQ(found, "again");
}

// --- Two processes at once ---

constexpr int kItemsPerWriter = 40;

// Runs only as a child of the test below: adds its items to the folder it is given.
TEST(KeyringFileStoreWriter, AddsItsItems)
{
    const QString folder = qEnvironmentVariable("MIVO_KEYRING_WRITER_FOLDER");
    const QString name = qEnvironmentVariable("MIVO_KEYRING_WRITER_NAME");
    // In an ordinary run the variables are not set and the test skips itself. The parent test sets
    // both of them when it starts this program again.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the writer process of KeyringFileStoreTest.TwoProcessesAddingLoseNothing";
    KeyringFileStore store(folder);
    // Adds accounts such as "alpha-0" to "alpha-39", each with the writer's name as its password,
    // so the parent can tell which writer an item came from.
    for (int i = 0; i < kItemsPerWriter; ++i) {
        ASSERT_EQ(store.addInternetPassword(ftpKey(QStringLiteral("%1-%2").arg(name).arg(i)), name.toUtf8()),
                  osstatus::errSecSuccess);
    }
}

// Each add reads the list, extends it and writes it back whole. Without a lock between processes,
// two writers could start from the same list and the later rename would drop the other's item.
TEST_F(KeyringFileStoreTest, TwoProcessesAddingLoseNothing)
{
    // Finds the path of the running test program, so that the writers are the same program started
    // with a filter that picks the writer test.
    const QString self = plat::Path::fromNative(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8());
    std::vector<std::unique_ptr<plat::Process>> writers;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        // Going through env sets the two variables for the child alone; the parent's own
        // environment stays as it is.
        auto writer = std::make_unique<plat::Process>(
            QStringLiteral("/usr/bin/env"),
            QStringList{QStringLiteral("MIVO_KEYRING_WRITER_FOLDER=") + folder(),
                        QStringLiteral("MIVO_KEYRING_WRITER_NAME=") + QString::fromLatin1(name), self,
                        QStringLiteral("--gtest_filter=KeyringFileStoreWriter.AddsItsItems")});
        writer->setOutputMode(plat::Process::OutputMode::Combined);
        ASSERT_TRUE(writer->start());
        // All writers are started before the first one is waited for, so that their adds overlap.
        writers.push_back(std::move(writer));
    }
    for (const auto& writer : writers) {
        // The output is read to its end before the wait, since a child that blocks on a full pipe
        // would not exit.
        const QByteArray output = writer->readAllOutput();
        writer->waitForExit();
        EXPECT_EQ(writer->exitStatus(), 0) << output.constData();
        // Exit status 0 is not enough: a skipped test or a filter that matches nothing also ends
        // with 0. The line with one passed test shows that the writer really ran.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    }
    // Three writers with 40 items each make 120 items, and each must be found with its own
    // writer's name as the password.
    for (const char* name : {"alpha", "beta", "gamma"}) {
        for (int i = 0; i < kItemsPerWriter; ++i) {
            QByteArray found;
            EXPECT_EQ(m_store.findInternetPassword(
                          ftpKey(QStringLiteral("%1-%2").arg(QString::fromLatin1(name)).arg(i)), &found),
                      osstatus::errSecSuccess)
                << name << i;
            EXPECT_EQ(found, QByteArray(name));
        }
    }
    // An aside file would mean that some process took a half-written list, or one that did not fit
    // its key, for a damaged one.
    EXPECT_TRUE(asideNames(folder(), KeyringFileStore::kItemsFileName).isEmpty());
}

} // namespace
