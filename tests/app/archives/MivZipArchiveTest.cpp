#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/archives/MivZipNames.h"
#include "app/archives/MivZipReader.h"
#include "app/archives/MivZipSharedReader.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "platform/TextEncoding.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr zip_flags_t kRawName = 0x40000000;

// One entry of a zip the test writes with libzip: raw name bytes, how the
// name is marked, the content, and the external attributes (UNIX system).
struct Entry
{
    QByteArray name;
    QByteArray content;
    quint32 mode = 0100644;
    // ZIP_FL_ENC_UTF_8 sets the format's UTF-8 flag; kRawName stores the
    // bytes as they are, unflagged.
    zip_flags_t encoding = ZIP_FL_ENC_UTF_8;
    bool folder = false;
    bool stored = false;
    bool hiddenBit = false;
    bool encrypted = false;
};

class ZipTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        m_previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            plat::MutexLock lock(m_errorsLock);
            m_errors.append(error);
        });
    }
    void TearDown() override
    {
        EXPECT_TRUE(
            mivtest::waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
        MivOperationsController::setNotifier(m_previousNotifier);
        MivErrorPresenter::setPresentationHandler(nullptr);
        LocalFolderTest::TearDown();
    }

    QString writeZip(const QString& relative, const QList<Entry>& entries)
    {
        const QString at = path(relative);
        int code = 0;
        zip_t* archive = zip_open(plat::Path::toNative(at).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        EXPECT_NE(archive, nullptr);
        if (!archive)
            return at;
        m_keep.clear();
        // libzip flags names that are UTF-8; an unflagged one is written as
        // an ASCII stand-in of its length and patched in afterwards.
        QList<std::pair<QByteArray, QByteArray>> patches;
        for (const Entry& entry : entries) {
            QByteArray name = entry.name;
            if (entry.encoding == kRawName) {
                name = "@" + QByteArray::number(patches.size()).rightJustified(entry.name.size() - 1, '#');
                patches.append({name, entry.name});
            }
            const zip_flags_t flags = entry.encoding == kRawName ? ZIP_FL_ENC_GUESS : entry.encoding;
            zip_int64_t index = -1;
            if (entry.folder) {
                index = zip_dir_add(archive, name.constData(), flags);
            } else {
                m_keep.append(entry.content);
                zip_source_t* source =
                    zip_source_buffer(archive, m_keep.last().constData(), zip_uint64_t(m_keep.last().size()), 0);
                index = zip_file_add(archive, name.constData(), source, flags);
                if (index < 0)
                    zip_source_free(source);
            }
            EXPECT_GE(index, 0) << entry.name.toStdString() << ": " << zip_strerror(archive);
            if (index < 0)
                continue;
            const zip_uint32_t attributes = (entry.mode << 16) | (entry.hiddenBit ? 0x02 : 0);
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, attributes);
            if (entry.stored)
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
            if (entry.encrypted)
                EXPECT_EQ(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret"), 0);
        }
        EXPECT_EQ(zip_close(archive), 0) << zip_strerror(archive);
        if (!patches.isEmpty()) {
            QByteArray bytes = readAll(at);
            for (const auto& [standIn, raw] : patches)
                bytes.replace(standIn, raw);
            write(at, bytes);
        }
        return at;
    }

    std::shared_ptr<MivArchiveTreeRoot> open(const QString& archivePath)
    {
        auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(m_plugin.goInside(item(archivePath)));
        EXPECT_NE(root, nullptr) << archivePath.toStdString();
        return root;
    }
    // The names listed in the folder, sorted; "/" after folders.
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
        if (!folder)
            return nullptr;
        for (const MivFileDataPtr& item : folder->listElements(true, nullptr, nullptr)) {
            if (item->name() == name)
                return item;
        }
        return nullptr;
    }
    MivFileDataPtr copyOut(const MivFileDataPtr& entry, const QString& folder)
    {
        makeFolder(path(folder));
        const MivFileDataPtr target = item(path(folder));
        return mivtest::onWorker([&] { return MivFileManager::copyFile(entry, target, QString(), false, QString()); });
    }
    static QByteArray readAll(const QString& at)
    {
        QFile file(at);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray pattern(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        quint32 state = 12345;
        for (qsizetype i = 0; i < size; ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = char((i % 7 == 0) ? (state >> 16) : 'a' + i % 13);
        }
        return bytes;
    }

    // Whether at least count errors of the code were shown to the user. A
    // failed listing is shown on the GUI thread later: waiting for it also
    // keeps it from reaching the next test's handler.
    bool errorShown(qint64 code, int count = 1)
    {
        return mivtest::waitUntil([&] {
            plat::MutexLock lock(m_errorsLock);
            return std::count_if(m_errors.cbegin(), m_errors.cend(),
                                 [&](const plat::Error& error) {
                                     return error.code() == code
                                            || MivErrorPresenter::underlyingError(error).code() == code;
                                 })
                   >= count;
        });
    }

    MivZipArchivePlugin m_plugin;
    QList<QByteArray> m_keep;
    plat::Mutex m_errorsLock;
    QList<plat::Error> m_errors MIV_GUARDED_BY(m_errorsLock);
    MivOperationsController::Notifier m_previousNotifier;
};

TEST_F(ZipTest, ContentCheckAndNonZipFiles)
{
    write(path(QStringLiteral("data.bin")), QByteArrayLiteral("PK\x03\x04 and then nothing"));
    write(path(QStringLiteral("short.bin")), QByteArrayLiteral("PK\x03"));
    write(path(QStringLiteral("text.zip")), QByteArrayLiteral("not an archive at all"));
    EXPECT_TRUE(m_plugin.realCheck(item(path(QStringLiteral("data.bin")))));
    EXPECT_FALSE(m_plugin.realCheck(item(path(QStringLiteral("short.bin")))));
    EXPECT_FALSE(m_plugin.realCheck(item(path(QStringLiteral("text.zip")))));
    EXPECT_TRUE(m_plugin.formatAvailable());
    EXPECT_TRUE(m_plugin.checkExt(QStringLiteral("Photo.JAR")));
    EXPECT_TRUE(
        m_plugin.checkInstanceForPath(QStringLiteral("zip://") + path(QStringLiteral("text.zip")).mid(1) + "!/"));
    // A broken zip is entered by its name and lists nothing.
    for (const QString& name : {QStringLiteral("text.zip"), QStringLiteral("data.bin")}) {
        const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(m_plugin.goInside(item(path(name))));
        if (root) {
            EXPECT_TRUE(names(root).isEmpty()) << name.toStdString();
            root->close();
        }
    }
    EXPECT_TRUE(errorShown(MivZipReader::kUnreadable, 2)) << "the user is told why the archives list nothing";
}

TEST_F(ZipTest, ZipProgramArchivesReadBack)
{
    makeFolder(path(QStringLiteral("src/docs/deep")));
    write(path(QStringLiteral("src/docs/a.txt")), QByteArrayLiteral("alpha"));
    write(path(QStringLiteral("src/docs/deep/b.txt")), pattern(5000));
    write(path(QStringLiteral("src/.hidden")), QByteArrayLiteral("h"));
    ::chmod(plat::Path::toNative(path(QStringLiteral("src/docs/a.txt"))).constData(), 0640);
    link(QStringLiteral("docs"), path(QStringLiteral("src/to-docs")));
    link(QStringLiteral("/etc"), path(QStringLiteral("src/to-etc")));
    link(QStringLiteral("../../outside"), path(QStringLiteral("src/docs/up")));
    QProcess zip;
    zip.setWorkingDirectory(path(QStringLiteral("src")));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-r"),
                                      path(QStringLiteral("a.zip")), QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();

    const auto root = open(path(QStringLiteral("a.zip")));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(names(root, false), (QStringList{"docs/", "to-docs/", "to-etc"}));
    EXPECT_EQ(names(root, true), (QStringList{".hidden", "docs/", "to-docs/", "to-etc"}));
    const MivFileDataPtr docs = child(root, QStringLiteral("docs"));
    EXPECT_EQ(names(docs), (QStringList{"a.txt", "deep/", "up"}));
    EXPECT_EQ(names(child(root, QStringLiteral("to-docs"))), (QStringList{"a.txt", "deep/", "up"}))
        << "a link to a folder lists the folder";
    EXPECT_TRUE(child(root, QStringLiteral("to-docs"))->link());
    const MivFileDataPtr a = child(docs, QStringLiteral("a.txt"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size(), 5);
    EXPECT_EQ(a->posix().value_or(0), 0100640);
    EXPECT_EQ(docs->posix().value_or(0) & S_IFMT, S_IFDIR);
    // Links leaving the archive lead nowhere inside it.
    for (const MivFileDataPtr& outward : {child(root, QStringLiteral("to-etc")), child(docs, QStringLiteral("up"))}) {
        ASSERT_NE(outward, nullptr);
        EXPECT_TRUE(outward->link());
        EXPECT_FALSE(outward->folder());
        EXPECT_TRUE(names(outward).isEmpty());
    }
    // Entries copy out byte for byte, stored and deflated.
    const MivFileDataPtr b = child(child(docs, QStringLiteral("deep")), QStringLiteral("b.txt"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(copyOut(b, QStringLiteral("out")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/b.txt"))), pattern(5000));
    ASSERT_NE(copyOut(a, QStringLiteral("out")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/a.txt"))), QByteArrayLiteral("alpha"));
    root->close();
}

TEST_F(ZipTest, AttributesGiveModesFoldersAndHiddenEntries)
{
    const QString at =
        writeZip(QStringLiteral("attrs.zip"), {{"d/", {}, 040750, ZIP_FL_ENC_UTF_8, true},
                                               {"d/file", "x", 0100600},
                                               {"d/marked", "y", 0100644, ZIP_FL_ENC_UTF_8, false, false, true},
                                               {"modeless-folder", {}, 040755},
                                               {"plain", "z", 0}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(names(root), (QStringList{"d/", "modeless-folder/", "plain"}))
        << "a folder known by its mode alone is a folder";
    const MivFileDataPtr d = child(root, QStringLiteral("d"));
    EXPECT_EQ(d->posix().value_or(0), 040750);
    EXPECT_EQ(names(d, false), QStringList{"file"});
    EXPECT_EQ(names(d, true), (QStringList{"file", "marked"})) << "the hidden attribute bit hides the entry";
    EXPECT_EQ(child(d, QStringLiteral("file"))->posix().value_or(0), 0100600);
    EXPECT_EQ(child(d, QStringLiteral("marked"))->posix().value_or(0), 0100644);
    EXPECT_EQ(child(root, QStringLiteral("plain"))->posix().value_or(0), 0100644)
        << "an entry without a mode gets a usable one";
    root->close();
}

TEST_F(ZipTest, NamesInTheirEncodings)
{
    const quint64 cp1251 = plat::TextEncoding::encodingFromIanaName(QStringLiteral("windows-1251"));
    const quint64 shiftJis = plat::TextEncoding::encodingFromIanaName(QStringLiteral("Shift_JIS"));
    ASSERT_TRUE(plat::TextEncoding::isConvertible(cp1251));
    ASSERT_TRUE(plat::TextEncoding::isConvertible(shiftJis));
    const QStringList russian{QStringLiteral("Документы для отправки.txt"),
                              QStringLiteral("Отчёт о проделанной работе.txt"),
                              QStringLiteral("Фотографии с праздника.txt")};
    const QStringList japanese{QStringLiteral("日本語のファイル名です.txt"), QStringLiteral("会議の議事録と資料.txt"),
                               QStringLiteral("東京都の写真一覧.txt")};
    struct Case
    {
        const char* what;
        QStringList names;
        quint64 encoding;
        zip_flags_t flag;
    };
    const QList<Case> cases{
        {"UTF-8, flagged",
         {QStringLiteral("naïve café.txt"), QStringLiteral("日本.txt")},
         plat::TextEncoding::kUTF8,
         ZIP_FL_ENC_UTF_8},
        {"UTF-8, unflagged",
         {QStringLiteral("naïve café.txt"), QStringLiteral("日本.txt")},
         plat::TextEncoding::kUTF8,
         kRawName},
        {"Cyrillic code page", russian, cp1251, kRawName},
        {"Japanese code page", japanese, shiftJis, kRawName},
        {"CP437",
         {QStringLiteral("Müller.txt"), QStringLiteral("Grüße für Jürgen.txt")},
         MivZipNames::cp437(),
         kRawName},
    };
    for (const Case& c : cases) {
        QList<Entry> entries;
        for (const QString& name : c.names)
            entries.append(Entry{plat::TextEncoding::encode(name, c.encoding), "x", 0100644, c.flag});
        const auto root = open(writeZip(QStringLiteral("names.zip"), entries));
        ASSERT_NE(root, nullptr);
        QStringList want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names(root), want) << c.what;
        root->close();
    }
}

TEST_F(ZipTest, HostileEntriesLeaveASafeListing)
{
    const QByteArray longTarget(20000, 'a');
    const QString at = writeZip(QStringLiteral("hostile.zip"), {{"/abs", "x"},
                                                                {"../evil", "x"},
                                                                {"a/../../evil2", "x"},
                                                                {"ok/./fine", "fine"},
                                                                {"cr\rlf", "x"},
                                                                {"link-out", "/etc/passwd", 0120777},
                                                                {"link-up", "../../x", 0120777},
                                                                {"link-long", longTarget, 0120777},
                                                                {"ok/via", "../ok", 0120777},
                                                                {"loop", "loop", 0120777}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    const QStringList listed = names(root);
    for (const QString& name : listed)
        EXPECT_FALSE(name.contains(QLatin1String("evil")) || name.contains(QLatin1Char('\r'))) << name.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("ok/")));
    EXPECT_EQ(names(child(root, QStringLiteral("ok"))), (QStringList{"fine", "via/"}));
    for (const char* name : {"link-out", "link-up", "link-long", "loop"}) {
        const MivFileDataPtr link = child(root, QString::fromLatin1(name));
        ASSERT_NE(link, nullptr) << name;
        EXPECT_FALSE(link->folder()) << name;
        EXPECT_TRUE(names(link).isEmpty()) << name;
    }
    root->close();
}

TEST_F(ZipTest, BadEntriesFailToCopyAndLeaveNoFile)
{
    const QByteArray good = pattern(100000);
    const QString at = writeZip(QStringLiteral("bad.zip"),
                                {{"good.bin", good},
                                 {"stored.bin", pattern(3000), 0100644, ZIP_FL_ENC_UTF_8, false, true},
                                 {"locked.bin", pattern(100), 0100644, ZIP_FL_ENC_UTF_8, false, false, false, true}});
    // Corrupt one byte of the stored entry's data: its CRC no longer holds.
    QByteArray bytes = readAll(at);
    const qsizetype stored = bytes.indexOf(pattern(3000).left(64));
    ASSERT_GT(stored, 0);
    bytes[stored + 1000] = char(bytes[stored + 1000] ^ 0x55);
    write(path(QStringLiteral("corrupt.zip")), bytes);
    write(path(QStringLiteral("cut.zip")), bytes.left(bytes.size() / 2));

    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(copyOut(child(root, QStringLiteral("good.bin")), QStringLiteral("out")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/good.bin"))), good);
    const MivFileDataPtr locked = child(root, QStringLiteral("locked.bin"));
    ASSERT_NE(locked, nullptr);
    copyOut(locked, QStringLiteral("out"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/locked.bin")))) << "an encrypted entry is not copied";
    EXPECT_TRUE(errorShown(MivZipReader::kEntryUnreadable));
    root->close();

    const auto corrupt = open(path(QStringLiteral("corrupt.zip")));
    ASSERT_NE(corrupt, nullptr);
    const MivFileDataPtr damaged = child(corrupt, QStringLiteral("stored.bin"));
    ASSERT_NE(damaged, nullptr);
    {
        plat::MutexLock lock(m_errorsLock);
        m_errors.clear();
    }
    copyOut(damaged, QStringLiteral("out2"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out2/stored.bin")))) << "a CRC that does not hold fails the copy";
    EXPECT_TRUE(errorShown(MivZipReader::kEntryUnreadable));
    corrupt->close();

    // A zip cut short has no directory: it lists nothing.
    const auto cut =
        std::dynamic_pointer_cast<MivArchiveTreeRoot>(m_plugin.goInside(item(path(QStringLiteral("cut.zip")))));
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(names(cut).isEmpty());
    EXPECT_TRUE(errorShown(MivZipReader::kUnreadable));
    cut->close();
}

// Copying a folder out reads the archive once for the whole operation, and
// each entry still comes out whole.
TEST_F(ZipTest, OneOperationOpensTheArchiveOnce)
{
    QList<Entry> entries{{"d/", {}, 040755, ZIP_FL_ENC_UTF_8, true}};
    for (int i = 0; i < 6; ++i)
        entries.append(Entry{"d/f" + QByteArray::number(i), pattern(1000 + 7000 * i)});
    const auto root = open(writeZip(QStringLiteral("many.zip"), entries));
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr d = child(root, QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    const int before = MivZipSharedReader::madeCount();
    makeFolder(path(QStringLiteral("out")));
    const MivFileDataPtr target = item(path(QStringLiteral("out")));
    mivtest::onWorker([&] { return MivFileManager::copyFile(d, target, QString(), true, QString()); });
    EXPECT_EQ(MivZipSharedReader::madeCount() - before, 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(readAll(path(QStringLiteral("out/d/f%1").arg(i))), pattern(1000 + 7000 * i)) << i;
    root->close();
}

} // namespace
