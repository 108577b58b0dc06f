#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/Transfer/IMivStreamHandlerDelegatesProvider.h"
#include "FileData/Transfer/MivFileLoader.h"
#include "app/archives/ArchiveOperationsTest.h"
#include "app/archives/IMivArchivePasswordDelegate.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivEntrySpool.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipLayout.h"
#include "app/archives/MivZipNames.h"
#include "app/archives/MivZipReader.h"
#include "app/archives/MivZipSharedReader.h"
#include "app/archives/MivZipWriter.h"
#include "app/dialogs/MivArchivePasswordPrompt.h"
#include "app/dialogs/MivArchivePasswordWindowController.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivSkippedEntries.h"
#include "platform/TextEncoding.h"
#include "support/ListedChild.h"
#include "support/MemoryFileData.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaObject>
#include <QProcess>

#include <zip.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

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

class ZipTest : public archivetest::ArchiveOperationsTest
{
protected:
    void SetUp() override
    {
        ArchiveOperationsTest::SetUp();
        recordShownErrors();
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
            if (entry.encrypted) {
                EXPECT_EQ(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret"), 0);
            }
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
        return mivtest::listedChild(folder, name);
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

    // Copies the item into the folder (a root or an entry) in one operation.
    static MivFileDataPtr copyInto(const MivFileDataPtr& source, const MivFileDataPtr& folder)
    {
        return mivtest::onWorker([&] { return MivFileManager::copyFile(source, folder, QString(), true, QString()); });
    }

    // An entry as libzip reads it back.
    struct Stored
    {
        QByteArray content;
        quint32 mode = 0;
        bool utf8Flag = false;
        bool stored = false;
    };
    static QMap<QByteArray, Stored> readBack(const QString& at)
    {
        QMap<QByteArray, Stored> result;
        int code = 0;
        zip_t* archive = zip_open(plat::Path::toNative(at).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        EXPECT_NE(archive, nullptr) << at.toStdString() << " code " << code;
        if (!archive)
            return result;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            const char* raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            Stored entry;
            entry.utf8Flag = raw == zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes);
            entry.mode = attributes >> 16;
            zip_stat_t info;
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &info) == 0) {
                entry.stored = info.comp_method == ZIP_CM_STORE;
                if (zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
                    entry.content.resize(qsizetype(info.size));
                    EXPECT_EQ(zip_fread(file, entry.content.data(), info.size), zip_int64_t(info.size));
                    zip_fclose(file);
                }
            }
            EXPECT_FALSE(result.contains(raw)) << "one entry a name: " << raw;
            result.insert(QByteArray(raw), entry);
        }
        zip_discard(archive);
        return result;
    }
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    MivZipArchivePlugin m_plugin;
    QList<QByteArray> m_keep;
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
        {"ASCII", {QStringLiteral("plain name.txt"), QStringLiteral("~a-b_c.txt")}, MivZipNames::cp437(), kRawName},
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
        // Each record gives back its stored bytes, by which its data is
        // found again: the entry copies out.
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            const MivArchNodePtr node = root->lookupNode(c.names.at(i));
            const auto record = std::dynamic_pointer_cast<MivZipEntry>(node ? node->entry() : nullptr);
            ASSERT_NE(record, nullptr) << c.what;
            EXPECT_EQ(record->rawName(), entries.at(i).name) << c.what;
        }
        const QString folder = QStringLiteral("out-%1").arg(&c - cases.constData());
        ASSERT_NE(copyOut(child(root, c.names.first()), folder), nullptr) << c.what;
        EXPECT_EQ(readAll(path(folder + QLatin1Char('/') + c.names.first())), QByteArrayLiteral("x")) << c.what;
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

// A link of the archive read as a file reads the file the entry tree
// resolves it to, as every look-up resolves it; one that leads to no file
// of the archive (out of it, to nothing it holds, to a folder) fails, and
// never reads as its own text.
TEST_F(ZipTest, ALinkReadsTheFileTheTreeResolvesItTo)
{
    const QString at = writeZip(QStringLiteral("links.zip"), {{"t.txt", "target"},
                                                              {"d/x", "x"},
                                                              {"in", "t.txt", 0120777},
                                                              {"d/up", "../t.txt", 0120777},
                                                              {"via", "in", 0120777},
                                                              {"out", "../t.txt", 0120777},
                                                              {"dangling", "nope", 0120777},
                                                              {"to-folder", "d", 0120777}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    const struct
    {
        const char* path;
        // Null when reading fails.
        const char* bytes;
    } cases[] = {{"in", "target"},  {"d/up", "target"},   {"via", "target"},
                 {"out", nullptr}, {"dangling", nullptr}, {"to-folder", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MivFileDataPtr entry = root;
        for (const QString& name : QString::fromLatin1(c.path).split(QLatin1Char('/')))
            entry = entry ? child(entry, name) : nullptr;
        ASSERT_NE(entry, nullptr);
        const auto provider = std::dynamic_pointer_cast<IMivStreamHandlerDelegatesProvider>(entry);
        ASSERT_NE(provider, nullptr);
        const auto loader = std::dynamic_pointer_cast<MivFileLoader>(provider->createDownloadDelegate());
        ASSERT_NE(loader, nullptr);
        const bool opened = loader->open(65536, nullptr);
        EXPECT_EQ(opened, c.bytes != nullptr) << loader->remError().description().toStdString();
        if (!opened) {
            EXPECT_EQ(loader->remError().code(), MivZipReader::kEntryUnreadable)
                << loader->remError().description().toStdString();
            continue;
        }
        QByteArray read(64, '\0');
        const qint64 n = loader->handleDataBuffer(read.data(), 0, read.size());
        ASSERT_GE(n, 0);
        read.truncate(qsizetype(n));
        EXPECT_EQ(read, QByteArray(c.bytes));
        loader->close();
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

// What is copied in keeps its mode, date, link and name, as the zip
// tools read them.
TEST_F(ZipTest, WrittenEntriesReadBackInTheZipTools)
{
    makeFolder(path(QStringLiteral("src/d")));
    write(path(QStringLiteral("src/d/f.txt")), QByteArrayLiteral("alpha"));
    ::chmod(plat::Path::toNative(path(QStringLiteral("src/d/f.txt"))).constData(), 0640);
    ::chmod(plat::Path::toNative(path(QStringLiteral("src/d"))).constData(), 0750);
    link(QStringLiteral("f.txt"), path(QStringLiteral("src/d/ln")));
    write(path(QStringLiteral("src/naïve café.txt")), pattern(3000000));
    const QString at = writeZip(QStringLiteral("w.zip"), {{"old.txt", "old"}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/d"))), root), nullptr);
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/naïve café.txt"))), root), nullptr);
    root->close();

    const auto stored = readBack(at);
    EXPECT_EQ(stored.keys(), (QList<QByteArray>{"d/", "d/f.txt", "d/ln", "naïve café.txt", "old.txt"}));
    // A folder keeps its mode only when the operation copies attributes.
    EXPECT_EQ(stored.value("d/").mode, 040755u);
    EXPECT_EQ(stored.value("d/f.txt").mode, 0100640u);
    EXPECT_EQ(stored.value("d/f.txt").content, QByteArrayLiteral("alpha"));
    EXPECT_EQ(stored.value("d/ln").mode, quint32(S_IFLNK | 0640)) << "a link takes the permissions of its target";
    EXPECT_EQ(stored.value("d/ln").content, QByteArrayLiteral("f.txt"));
    EXPECT_TRUE(stored.value("naïve café.txt").utf8Flag) << "a name beyond ASCII is flagged UTF-8";
    EXPECT_EQ(stored.value("naïve café.txt").content, pattern(3000000)) << "spooled through a temporary file";
    EXPECT_EQ(stored.value("old.txt").content, QByteArrayLiteral("old"));

    const QString zipinfo = run(QStringLiteral("zipinfo"), {at});
    for (const char* line : {"drwxr-xr-x", "-rw-r-----", "lrw-r-----"})
        EXPECT_TRUE(zipinfo.contains(QLatin1String(line))) << line << "\n" << zipinfo.toStdString();
    EXPECT_TRUE(zipinfo.contains(QStringLiteral("naïve café.txt"))) << zipinfo.toStdString();
    const QString bsdtar = run(QStringLiteral("bsdtar"), {QStringLiteral("-tvf"), at});
    EXPECT_TRUE(bsdtar.contains(QStringLiteral("d/ln -> f.txt"))) << bsdtar.toStdString();

    // And this program reads them back the same way.
    const auto again = open(at);
    ASSERT_NE(again, nullptr);
    const MivFileDataPtr d = child(again, QStringLiteral("d"));
    EXPECT_EQ(names(d), (QStringList{"f.txt", "ln"}));
    EXPECT_EQ(child(d, QStringLiteral("f.txt"))->posix().value_or(0), 0100640);
    EXPECT_TRUE(child(d, QStringLiteral("ln"))->link());
    again->close();
}

// A file copied over an entry replaces it in the same rewrite: one entry
// stays, and a copy whose source fails leaves the old one.
TEST_F(ZipTest, OverwriteKeepsOneEntryAndTheOldOneWhenTheSourceFails)
{
    const QString at = writeZip(QStringLiteral("o.zip"), {{"a.txt", "old"}, {"b.txt", "keep"}});
    makeFolder(path(QStringLiteral("src")));
    write(path(QStringLiteral("src/a.txt")), QByteArrayLiteral("new"));
    auto root = open(at);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/a.txt"))), root), nullptr);
    auto stored = readBack(at);
    EXPECT_EQ(stored.keys(), (QList<QByteArray>{"a.txt", "b.txt"}));
    EXPECT_EQ(stored.value("a.txt").content, QByteArrayLiteral("new"));

    const auto failing = mivtest::MemoryFileData::create(QStringLiteral("a.txt"), pattern(200000));
    failing->downloadOptions.failAfter = 50000;
    failing->downloadOptions.maxChunk = 10000;
    copyInto(failing, root);
    stored = readBack(at);
    EXPECT_EQ(stored.keys(), (QList<QByteArray>{"a.txt", "b.txt"}));
    EXPECT_EQ(stored.value("a.txt").content, QByteArrayLiteral("new")) << "the failed copy replaced nothing";
    root->close();
}

// The writes of one operation share one writer and rewrite the archive
// once, when the operation ends; a change outside an operation is
// written at once.
TEST_F(ZipTest, OneOperationCommitsOnce)
{
    makeFolder(path(QStringLiteral("src/many")));
    for (int i = 0; i < 12; ++i)
        write(path(QStringLiteral("src/many/f%1").arg(i)), pattern(100 + i));
    const QString at = writeZip(QStringLiteral("c.zip"), {{"x", "x"}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    const int before = MivZipWriter::commitCount();
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/many"))), root), nullptr);
    EXPECT_EQ(MivZipWriter::commitCount() - before, 1);
    EXPECT_EQ(readBack(at).size(), 14);
    EXPECT_EQ(names(child(root, QStringLiteral("many"))).size(), 12) << "the tree is read again after the commit";

    plat::Error error;
    ASSERT_NE(root->makeFolderWithName(QStringLiteral("made"), &error), nullptr) << error.description().toStdString();
    EXPECT_TRUE(readBack(at).contains("made/")) << "written at once";
    EXPECT_EQ(MivZipWriter::commitCount() - before, 2);
    root->close();
}

// New entries are packed as the archive's first file is: stored or
// deflated.
TEST_F(ZipTest, NewEntriesTakeTheArchivesLevel)
{
    makeFolder(path(QStringLiteral("src")));
    write(path(QStringLiteral("src/n.txt")), pattern(20000));
    for (const bool storedFirst : {true, false}) {
        const QString at = writeZip(QStringLiteral("l.zip"),
                                    {{"dir/", {}, 040755, ZIP_FL_ENC_UTF_8, true},
                                     {"first", pattern(5000), 0100644, ZIP_FL_ENC_UTF_8, false, storedFirst}});
        const auto root = open(at);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(copyInto(item(path(QStringLiteral("src/n.txt"))), root), nullptr);
        EXPECT_EQ(readBack(at).value("n.txt").stored, storedFirst);
        root->close();
    }
}

// Files the writer deflates itself, beside the operation, come out as
// libzip writes them on its own: the same archive byte for byte, at each
// level (its hint in the general-purpose flags included), for an empty
// file, one byte, text and bytes that do not compress, many small files,
// beside a link, folders (libzip stores them, whatever their method) and a
// file spooled to disk, which libzip still deflates. A new archive of
// entries all held in memory is written into its file as libzip makes it,
// through a block of memory: the same bytes, also where an entry's data
// outgrows the block before libzip goes back to its header, and the mode
// a new file takes.
TEST_F(ZipTest, DeflatedEntriesAreWhatLibzipWrites)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        quint32 mode;
        int level;
    };
    QByteArray text;
    while (text.size() < 5000)
        text += "deflated beside the operation, ";
    QByteArray noise(200000, Qt::Uninitialized);
    quint32 seed = 5;
    for (char& byte : noise)
        byte = char((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<Case> cases = {
        {"folder/", QByteArray(), 040755, 9},
        {"empty", QByteArray(), 0100644, 9},
        {"one", QByteArray("x"), 0100600, 9},
        {"text-9", text, 0100644, 9},
        {"text-1", text, 0100644, 1},
        {"text-6", text, 0100755, 6},
        {"noise", noise, 0100644, 9},
        {"noise-stored", noise, 0100644, 0},
        {"noise-whole", noise.repeated(5).left(qsizetype(MivEntrySpool::kMemoryLimit)), 0100644, 9},
        {"large", pattern(int(MivEntrySpool::kMemoryLimit) + 1000), 0100644, 9},
        {"link", QByteArray("text-9"), 0120777, 9},
        {"folder/inner/", QByteArray(), 040700, 1},
    };
    // Many small files, as a packed folder gives them: more than the
    // deflater takes in one hand-off, by count and by bytes.
    std::vector<QByteArray> smallNames;
    for (int i = 0; i < 200; ++i)
        smallNames.push_back("small-" + QByteArray::number(i));
    for (int i = 0; i < 200; ++i)
        cases.push_back({smallNames[size_t(i)].constData(), text.left(1000 + 17 * i), 0100644, i % 7 ? 9 : 6});
    const time_t when = 1500000000;

    const auto samePacked = [&](const std::vector<Case>& given, const QString& tag) {
        SCOPED_TRACE(tag.toStdString());
        const QString ours = path(tag + QStringLiteral("-ours.zip"));
        MivZipWriter writer(ours, true);
        for (const Case& c : given) {
            MivZipWriter::Entry entry;
            entry.name = QString::fromLatin1(c.name);
            entry.mode = c.mode;
            entry.level = c.level;
            entry.date = QDateTime::fromSecsSinceEpoch(when, Qt::UTC);
            plat::Error error;
            ASSERT_TRUE(entry.data.append(c.bytes.constData(), c.bytes.size(), &error));
            ASSERT_TRUE(writer.add(std::move(entry), &error));
        }
        plat::Error error;
        ASSERT_TRUE(writer.commit(&error)) << error.description().toStdString();

        const QString theirs = path(tag + QStringLiteral("-theirs.zip"));
        int code = 0;
        zip_t* archive = zip_open(theirs.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(archive, nullptr);
        for (const Case& c : given) {
            // A folder as libzip adds one, at its own method.
            const bool folder = S_ISDIR(c.mode);
            const zip_int64_t index =
                folder ? zip_dir_add(archive, c.name, ZIP_FL_ENC_UTF_8)
                       : zip_file_add(archive, c.name,
                                      zip_source_buffer(archive, c.bytes.constData(), zip_uint64_t(c.bytes.size()), 0),
                                      ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            ASSERT_GE(index, 0);
            const auto at = zip_uint64_t(index);
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, c.mode << 16);
            zip_file_set_mtime(archive, at, when, 0);
            if (!folder && c.level > 0)
                zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, zip_uint32_t(c.level));
            else if (!folder)
                zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        }
        ASSERT_EQ(zip_close(archive), 0);
        EXPECT_TRUE(readAll(ours) == readAll(theirs));
        EXPECT_EQ(QFileInfo(ours).permissions(), QFileInfo(theirs).permissions());
    };
    samePacked(cases, QStringLiteral("spooled"));
    std::vector<Case> inMemory;
    std::copy_if(cases.begin(), cases.end(), std::back_inserter(inMemory),
                 [](const Case& c) { return c.bytes.size() <= MivEntrySpool::kMemoryLimit; });
    ASSERT_LT(inMemory.size(), cases.size());
    samePacked(inMemory, QStringLiteral("in-memory"));
}

// A new archive that cannot be put in place fails with the writer's error
// and leaves nothing where it was to be; the entries went with the commit.
TEST_F(ZipTest, ANewArchiveThatCannotBeWrittenFailsAndLeavesNothing)
{
    write(path(QStringLiteral("plain")), QByteArray("a file, not a folder"));
    const QString target = path(QStringLiteral("plain/new.zip"));
    MivZipWriter writer(target, true);
    MivZipWriter::Entry entry;
    entry.name = QStringLiteral("a.txt");
    entry.mode = 0100644;
    plat::Error error;
    ASSERT_TRUE(entry.data.append("some text", 9, &error));
    ASSERT_TRUE(writer.add(std::move(entry), &error));
    EXPECT_FALSE(writer.commit(&error));
    EXPECT_EQ(error.code(), MivZipWriter::kNotWritten);
    EXPECT_FALSE(writer.hasChanges());
    EXPECT_EQ(readAll(path(QStringLiteral("plain"))), QByteArray("a file, not a folder"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A new archive whose file fails halfway through (the file grows past
// what the process may write, as on a full disk) fails with the reason,
// and leaves the file that was at the path as it was, and no other file
// beside it.
TEST_F(ZipTest, ANewArchiveThatFailsHalfwayLeavesWhatWasThere)
{
    makeFolder(path(QStringLiteral("out")));
    const QString target = path(QStringLiteral("out/new.zip"));
    write(target, QByteArray("what was there"));
    QByteArray noise(600000, Qt::Uninitialized);
    quint32 seed = 7;
    for (char& byte : noise)
        byte = char((seed = seed * 1103515245u + 12345u) >> 24);
    MivZipWriter writer(target, true);
    for (int i = 0; i < 3; ++i) {
        MivZipWriter::Entry entry;
        entry.name = QStringLiteral("noise-%1").arg(i);
        entry.mode = 0100644;
        plat::Error error;
        ASSERT_TRUE(entry.data.append(noise.constData(), noise.size(), &error));
        ASSERT_TRUE(writer.add(std::move(entry), &error));
    }
    // Writes past the limit fail with EFBIG instead of ending the process.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = 1000000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    plat::Error error;
    const bool committed = writer.commit(&error);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_FALSE(committed);
    EXPECT_EQ(error.code(), MivZipWriter::kNotWritten);
    EXPECT_TRUE(error.localizedDescription().contains(target)) << error.localizedDescription().toStdString();
    EXPECT_FALSE(writer.hasChanges());
    EXPECT_EQ(readAll(target), QByteArray("what was there"));
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("new.zip")});
}

// Removing an entry rewrites the archive once for the whole folder; a
// removal that fails says so and leaves the archive as it was.
TEST_F(ZipTest, RemovalsCommitOnceAndReportFailures)
{
    const QString at = writeZip(
        QStringLiteral("r.zip"),
        {{"d/", {}, 040755, ZIP_FL_ENC_UTF_8, true}, {"d/a", "a"}, {"d/b/c", "c"}, {"keep", "k"}, {"gone", "g"}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    const int before = MivZipWriter::commitCount();
    const auto d = std::dynamic_pointer_cast<IMivRemovable>(child(root, QStringLiteral("d")));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->remove());
    EXPECT_EQ(MivZipWriter::commitCount() - before, 1);
    EXPECT_EQ(readBack(at).keys(), (QList<QByteArray>{"gone", "keep"}));
    EXPECT_EQ(names(root), (QStringList{"gone", "keep"}));

    // The archive changes behind the listing: the entry is no longer there.
    const auto gone = std::dynamic_pointer_cast<IMivRemovable>(child(root, QStringLiteral("gone")));
    ASSERT_NE(gone, nullptr);
    writeZip(QStringLiteral("r.zip"), {{"keep", "k"}});
    const QByteArray bytes = readAll(at);
    const plat::Error error = gone->remove();
    EXPECT_EQ(error.code(), MivZipWriter::kNotWritten);
    EXPECT_EQ(readAll(at), bytes) << "a failed rewrite leaves the archive whole";

    // Removing the last entry leaves an empty archive, not no file.
    const auto keep = std::dynamic_pointer_cast<IMivRemovable>(child(root, QStringLiteral("keep")));
    ASSERT_NE(keep, nullptr);
    EXPECT_FALSE(keep->remove());
    EXPECT_TRUE(QFile::exists(at));
    EXPECT_TRUE(readBack(at).isEmpty());
    root->close();
}

// A name the archive gives twice is listed as its last entry, and stands
// for all its entries: removing it (or the folder holding it) removes them
// all, a file the folder hides included, and copying a file over it leaves
// one entry of the name, the new one; so does a name stored in a legacy
// code page.
TEST_F(ZipTest, ANameGivenTwiceGoesWithAllItsEntries)
{
    // The entries in the archive's order, with their contents.
    const auto inOrder = [](const QString& at) {
        QList<std::pair<QByteArray, QByteArray>> result;
        int code = 0;
        zip_t* archive = zip_open(plat::Path::toNative(at).constData(), ZIP_RDONLY, &code);
        EXPECT_NE(archive, nullptr) << at.toStdString() << " code " << code;
        if (!archive)
            return result;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            QByteArray content;
            zip_stat_t info;
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &info) == 0 && info.size > 0) {
                if (zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
                    content.resize(qsizetype(info.size));
                    EXPECT_EQ(zip_fread(file, content.data(), info.size), zip_int64_t(info.size));
                    zip_fclose(file);
                }
            }
            result.append({QByteArray(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW)), content});
        }
        zip_discard(archive);
        return result;
    };
    using Stored = QList<std::pair<QByteArray, QByteArray>>;
    const QByteArray legacy = QByteArray("\x84") + "ber.txt";
    const QList<Entry> twiceAtTheTop{{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second", 0100644, kRawName}};
    const QList<Entry> twiceInLegacy{
        {legacy, "first", 0100644, kRawName}, {"b.txt", "b"}, {legacy, "second", 0100644, kRawName}};
    const QList<Entry> twiceInAFolder{{"dd/", {}, 040755, ZIP_FL_ENC_UTF_8, true},
                                      {"dd/x.txt", "first"},
                                      {"b.txt", "b"},
                                      {"dd/", {}, 040755, kRawName},
                                      {"dd/x.txt", "second", 0100644, kRawName}};
    const struct
    {
        const char* name;
        QList<Entry> entries;
        // The name listed at the top that is removed, or copied over when
        // the content is given.
        bool legacyName;
        const char* listed;
        QByteArray copied;
        // What is left besides b.txt, after it; the name of a copied file
        // is the one listed, in UTF-8.
        Stored left;
    } cases[] = {
        {"removed", twiceAtTheTop, false, "a.txt", {}, {}},
        {"copied over", twiceAtTheTop, false, "a.txt", "new", {{"a.txt", "new"}}},
        {"removed in its code page", twiceInLegacy, true, nullptr, {}, {}},
        {"copied over in its code page", twiceInLegacy, true, nullptr, "new", {{{}, "new"}}},
        {"removed with its folder", twiceInAFolder, false, "dd", {}, {}},
        {"a file, then entries below it, removed",
         {{"p", "file"}, {"b.txt", "b"}, {"p/q.txt", "q"}},
         false,
         "p",
         {},
         {}},
        {"a folder, then a file of its name, removed",
         {{"dd/", {}, 040755, ZIP_FL_ENC_UTF_8, true}, {"dd/x.txt", "x"}, {"b.txt", "b"}, {"dd", "file"}},
         false,
         "dd",
         {},
         {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const QString at = writeZip(QStringLiteral("twice.zip"), each.entries);
        const auto root = open(at);
        ASSERT_NE(root, nullptr);
        QStringList listed = names(root);
        listed.removeAll(QStringLiteral("b.txt"));
        ASSERT_EQ(listed.size(), 1) << listed.join(QLatin1Char(',')).toStdString();
        QString name = listed.first();
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (!each.legacyName) {
            ASSERT_EQ(name, QString::fromUtf8(each.listed));
        }
        if (each.copied.isEmpty()) {
            const auto shown = std::dynamic_pointer_cast<IMivRemovable>(child(root, name));
            ASSERT_NE(shown, nullptr);
            EXPECT_FALSE(shown->remove());
        } else {
            const QString source = path(QStringLiteral("src/") + name);
            makeFolder(path(QStringLiteral("src")));
            write(source, each.copied);
            EXPECT_NE(copyInto(item(source), root), nullptr);
            ASSERT_TRUE(QFile::remove(source));
        }
        Stored expected{{"b.txt", "b"}};
        for (auto [stored, content] : each.left)
            expected.append({stored.isEmpty() ? name.toUtf8() : stored, content});
        EXPECT_EQ(inOrder(at), expected);
        QStringList listedNow{QStringLiteral("b.txt")};
        if (!each.copied.isEmpty())
            listedNow.append(name);
        listedNow.sort();
        EXPECT_EQ(names(root), listedNow);
        root->close();
    }
}

// An entry read after the archive changed behind its listing is found by
// its name: the last entry of it, the one a listing shows.
TEST_F(ZipTest, AnEntryReadAfterTheArchiveChangedIsTheOneOfItsNameListed)
{
    const QString at =
        writeZip(QStringLiteral("moved.zip"), {{"a.txt", "first"}, {"a.txt", "second", 0100644, kRawName}});
    const auto root = open(at);
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr shown = child(root, QStringLiteral("a.txt"));
    ASSERT_NE(shown, nullptr);
    writeZip(QStringLiteral("moved.zip"),
             {{"b.txt", "b"}, {"c.txt", "c"}, {"a.txt", "FIRST!"}, {"a.txt", "SECOND", 0100644, kRawName}});
    ASSERT_NE(copyOut(shown, QStringLiteral("out")), nullptr);
    EXPECT_EQ(readAll(path(QStringLiteral("out/a.txt"))), QByteArrayLiteral("SECOND"));
    root->close();
}

// A new archive is written by the operation that packs into it, deflated
// at the highest level; one that gets nothing is still an archive when its
// root closes.
TEST_F(ZipTest, NewArchivesAreWrittenByThePackingOperation)
{
    makeFolder(path(QStringLiteral("src/tree/sub")));
    write(path(QStringLiteral("src/tree/a.txt")), QByteArray(50000, 'a'));
    write(path(QStringLiteral("src/tree/sub/b.txt")), pattern(7000));
    const MivFileDataPtr folder = item(path(QString()));
    EXPECT_TRUE(m_plugin.compressAllowed());

    const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(
        m_plugin.makeInstanceForParent(folder, QStringLiteral("new.zip")));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(names(root).isEmpty());
    const int before = MivZipWriter::commitCount();
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/tree"))), root), nullptr);
    EXPECT_EQ(MivZipWriter::commitCount() - before, 1);
    const auto stored = readBack(path(QStringLiteral("new.zip")));
    EXPECT_EQ(stored.keys(), (QList<QByteArray>{"tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.txt"}));
    EXPECT_EQ(stored.value("tree/a.txt").content, QByteArray(50000, 'a'));
    EXPECT_FALSE(stored.value("tree/a.txt").stored);
    EXPECT_EQ(stored.value("tree/sub/b.txt").content, pattern(7000));
    EXPECT_EQ(names(root), QStringList{"tree/"});
    root->close();
    EXPECT_EQ(readBack(path(QStringLiteral("new.zip"))).size(), 4) << "closing adds or removes nothing";

    // A name that is taken is replaced by the new archive, not added to.
    const auto again = std::dynamic_pointer_cast<MivArchiveTreeRoot>(
        m_plugin.makeInstanceForParent(folder, QStringLiteral("new.zip")));
    ASSERT_NE(again, nullptr);
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/tree/sub/b.txt"))), again), nullptr);
    EXPECT_EQ(readBack(path(QStringLiteral("new.zip"))).keys(), QList<QByteArray>{"b.txt"});
    again->close();

    const auto empty = std::dynamic_pointer_cast<MivArchiveTreeRoot>(
        m_plugin.makeInstanceForParent(folder, QStringLiteral("empty.zip")));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("empty.zip"))));
    empty->close();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("empty.zip"))));
    EXPECT_TRUE(readBack(path(QStringLiteral("empty.zip"))).isEmpty());
}

// A packed file goes in with the bytes it holds as it is packed, read
// straight into its entry: of each size around the spool's limit, and a
// file rewritten after it was looked at with its new bytes.
TEST_F(ZipTest, PackedFilesHoldTheBytesTheyHaveWhenPacked)
{
    const auto limit = qsizetype(MivEntrySpool::kMemoryLimit);
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("empty"), QByteArray()},      {QStringLiteral("one"), QByteArray("x")},
        {QStringLiteral("small"), pattern(3000)},     {QStringLiteral("limit"), pattern(limit)},
        {QStringLiteral("past"), pattern(limit + 1)}, {QStringLiteral("large"), pattern(3 * limit + 5)},
    };
    makeFolder(path(QStringLiteral("src/tree")));
    for (const auto& [name, bytes] : files)
        write(path(QStringLiteral("src/tree/") + name), bytes);
    write(path(QStringLiteral("src/changed.txt")), QByteArray("before"));
    const MivFileDataPtr changed = item(path(QStringLiteral("src/changed.txt")));
    ASSERT_EQ(changed->size(), 6);
    const QByteArray rewritten = pattern(9000);
    write(path(QStringLiteral("src/changed.txt")), rewritten);

    const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(
        m_plugin.makeInstanceForParent(item(path(QString())), QStringLiteral("packed.zip")));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(copyInto(item(path(QStringLiteral("src/tree"))), root), nullptr);
    ASSERT_NE(copyInto(changed, root), nullptr);
    root->close();
    const auto stored = readBack(path(QStringLiteral("packed.zip")));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(stored.contains("tree/" + name.toUtf8()));
        EXPECT_TRUE(stored.value("tree/" + name.toUtf8()).content == bytes);
    }
    EXPECT_TRUE(stored.value("changed.txt").content == rewritten);
}

// Answers one password and counts how often it was asked.
class CountedPassword : public IMivArchivePasswordDelegate
{
public:
    explicit CountedPassword(QString answer)
        : m_answer(std::move(answer))
    {
    }
    QString password(const Question&) override
    {
        ++asked;
        return m_answer;
    }
    std::atomic<int> asked{0};

private:
    const QString m_answer;
};

// An encrypted entry is read with the password the user gives when the
// archive is entered; a wrong one is refused and the entry stays unread.
TEST_F(ZipTest, EncryptedEntriesReadWithTheRightPassword)
{
    const QByteArray secretBytes = pattern(40000);
    const QString at = writeZip(
        QStringLiteral("locked.zip"),
        {{"open.txt", "plain"}, {"locked.bin", secretBytes, 0100644, ZIP_FL_ENC_UTF_8, false, false, false, true}});
    struct Case
    {
        const char* what;
        QString password;
        bool readable;
    };
    for (const Case& c :
         {Case{"right", QStringLiteral("secret"), true}, Case{"wrong", QStringLiteral("guess"), false}}) {
        const auto delegate = std::make_shared<CountedPassword>(c.password);
        m_plugin.setPasswordDelegate(delegate);
        const auto root = open(at);
        ASSERT_NE(root, nullptr);
        const QString out = QStringLiteral("out-") + QLatin1String(c.what);
        // Listed on a worker, as panels list: the password is never asked
        // for on the GUI thread.
        copyOut(mivtest::onWorker([&] { return child(root, QStringLiteral("locked.bin")); }), out);
        EXPECT_EQ(QFile::exists(path(out + QStringLiteral("/locked.bin"))), c.readable) << c.what;
        if (c.readable)
            EXPECT_EQ(readAll(path(out + QStringLiteral("/locked.bin"))), secretBytes);
        else
            EXPECT_TRUE(errorShown(MivZipReader::kEntryUnreadable)) << c.what;
        EXPECT_GE(delegate->asked.load(), 1) << c.what;
        EXPECT_LE(delegate->asked.load(), 3) << c.what << ": a refused password is not asked for without end";
        root->close();
    }
    m_plugin.setPasswordDelegate(nullptr);
}

// The program's dialog asks for the password when a worker lists the
// archive; the worker waits for the answer while the GUI thread goes on.
// A wrong password is asked for again, saying so; Cancel, or wrong ones to
// the end, leave the entry unreadable with an error that says why.
TEST_F(ZipTest, PasswordDialogAnswersTheArchive)
{
    const QByteArray secretBytes = pattern(30000);
    const QString at = writeZip(QStringLiteral("locked.zip"),
                                {{"locked.bin", secretBytes, 0100644, ZIP_FL_ENC_UTF_8, false, false, false, true}});
    const auto prompt = std::make_shared<MivArchivePasswordPrompt>();
    m_plugin.setPasswordDelegate(prompt);
    struct Case
    {
        const char* what;
        QList<std::optional<QString>> answers; // nullopt: Cancel
        bool readable;
        const char* error;
    };
    const QList<Case> cases{
        {"right", {QStringLiteral("secret")}, true, nullptr},
        {"wrong-then-right", {QStringLiteral("guess"), QStringLiteral("secret")}, true, nullptr},
        {"cancel", {std::nullopt}, false, "No password was given for “locked.zip”"},
        {"wrong-then-cancel", {QStringLiteral("guess"), std::nullopt}, false, "No password was given"},
        {"wrong-to-the-end",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         false,
         "The password for “locked.zip” is wrong"},
    };
    for (const Case& c : cases) {
        {
            plat::MutexLock lock(m_errorsLock);
            m_errors.clear();
        }
        mivtest::PresetAlertResponder responder;
        for (const std::optional<QString>& answer : c.answers) {
            if (answer)
                responder.pressButtonTitled(QStringLiteral("OK"), *answer);
            else
                responder.pressButtonTitled(QStringLiteral("Cancel"));
        }
        const auto root = open(at);
        ASSERT_NE(root, nullptr);
        const MivFileDataPtr entry = mivtest::onWorker([&] { return child(root, QStringLiteral("locked.bin")); });
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(responder.unused(), 0) << c.what;
        ASSERT_EQ(responder.seen().size(), size_t(c.answers.size())) << c.what;
        EXPECT_TRUE(responder.seen().front().texts.join(u' ').contains(QStringLiteral("“locked.zip” is encrypted")))
            << c.what;
        if (c.answers.size() > 1) {
            EXPECT_TRUE(responder.seen().at(1).texts.join(u' ').contains(QStringLiteral("wrong"))) << c.what;
        }

        const QString out = QStringLiteral("out-") + QLatin1String(c.what);
        copyOut(entry, out);
        EXPECT_EQ(QFile::exists(path(out + QStringLiteral("/locked.bin"))), c.readable) << c.what;
        if (c.readable) {
            EXPECT_EQ(readAll(path(out + QStringLiteral("/locked.bin"))), secretBytes) << c.what;
        } else {
            EXPECT_TRUE(errorShown(MivZipReader::kEntryUnreadable, 2)) << c.what << ": the listing and the copy";
            plat::MutexLock lock(m_errorsLock);
            EXPECT_TRUE(std::any_of(m_errors.cbegin(), m_errors.cend(), [&](const plat::Error& error) {
                return error.localizedDescription().contains(QString::fromUtf8(c.error));
            })) << c.what;
        }
        root->close();
    }
    m_plugin.setPasswordDelegate(nullptr);
}

// The worker waiting for the answer is released whatever becomes of the
// dialog; asked on the GUI thread, which must not wait, there is no dialog
// and no password.
TEST_F(ZipTest, PasswordPromptAlwaysAnswers)
{
    MivArchivePasswordPrompt prompt;
    {
        mivtest::PresetAlertResponder noDialog;
        EXPECT_TRUE(prompt.password({QStringLiteral("a.zip"), false}).isNull());
        EXPECT_TRUE(noDialog.seen().empty());
    }

    // A dialog that goes before anyone answers it.
    class Dropper final : public MivAlertResponder
    {
    public:
        Dropper() { install(this); }
        ~Dropper() override { install(nullptr); }
        void dialogShown(QDialog*) override
        {
            ++shown;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    for (auto* dialog : qApp->findChildren<MivArchivePasswordWindowController*>())
                        delete dialog;
                },
                Qt::QueuedConnection);
        }
        int shown = 0;
    } dropper;
    EXPECT_TRUE(mivtest::onWorker([&] { return prompt.password({QStringLiteral("a.zip"), false}); }).isNull());
    EXPECT_EQ(dropper.shown, 1);
}

// Packing and unpacking through the plug-in: what `zip -y -r` made comes
// out whole, links included; a hostile archive gives its safe entries, an
// error for each link leaving it, and nothing outside the folder.
TEST_F(ZipTest, PackAndUnpackThroughThePlugin)
{
    makeFolder(path(QStringLiteral("src/top/docs")));
    write(path(QStringLiteral("src/top/docs/a.txt")), QByteArrayLiteral("alpha"));
    link(QStringLiteral("docs"), path(QStringLiteral("src/top/to-docs")));
    QProcess zip;
    zip.setWorkingDirectory(path(QStringLiteral("src")));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-r"),
                                      path(QStringLiteral("made.zip")), QStringLiteral("top")});
    ASSERT_TRUE(zip.waitForFinished(60000));
    makeFolder(path(QStringLiteral("out")));
    const MivFileDataPtr top = mivtest::onWorker([&] {
        return MivFileManager::decompressFile(item(path(QStringLiteral("made.zip"))),
                                              item(path(QStringLiteral("out"))));
    });
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->realPath(), path(QStringLiteral("out/top")));
    EXPECT_EQ(readAll(path(QStringLiteral("out/top/docs/a.txt"))), QByteArrayLiteral("alpha"));
    EXPECT_EQ(QFile::symLinkTarget(path(QStringLiteral("out/top/to-docs"))), path(QStringLiteral("out/top/docs")));

    EXPECT_TRUE(mivtest::onWorker([&] {
        return MivFileManager::compressFile(item(path(QStringLiteral("src/top"))), item(path(QString())),
                                            QStringLiteral("packed.zip"));
    }));
    const auto packed = readBack(path(QStringLiteral("packed.zip")));
    EXPECT_EQ(packed.keys(), (QList<QByteArray>{"top/", "top/docs/", "top/docs/a.txt", "top/to-docs"}));
    EXPECT_EQ(packed.value("top/to-docs").content, QByteArrayLiteral("docs"));

    // The top entries are copied out one step each, in name order, and a
    // run goes on past a failed one only when the user says so: the safe
    // entry comes first here.
    const QString hostile = writeZip(QStringLiteral("hostile.zip"), {{"a-ok.txt", "ok"},
                                                                     {"h/", {}, 040755, ZIP_FL_ENC_UTF_8, true},
                                                                     {"h/x-out", "../../../escaped", 0120777},
                                                                     {"h/x-out/below.txt", "below"},
                                                                     {"h/y-abs", "/tmp", 0120777},
                                                                     {"../up.txt", "up"}});
    makeFolder(path(QStringLiteral("dest")));
    mivtest::onWorker(
        [&] { return MivFileManager::decompressFile(item(hostile), item(path(QStringLiteral("dest")))); });
    EXPECT_TRUE(errorShown(MivSkippedEntries::kErrorCode)) << "the entries left out are told";
    EXPECT_EQ(readAll(path(QStringLiteral("dest/a-ok.txt"))), QByteArrayLiteral("ok"));
    for (const char* name : {"dest/h/x-out", "dest/h/y-abs", "dest/h/x-out/below.txt", "up.txt", "escaped"}) {
        const QFileInfo info(path(QString::fromLatin1(name)));
        EXPECT_FALSE(info.exists() || info.isSymLink()) << name;
    }
}

// A link whose target climbs out only once the kernel follows another link
// on its way ("l1/../.." through l1 → top) looks inside by its text; what
// the unpack writes still leads nowhere outside the folder. A link to the
// folder holding it stays a link: copied as its content it held itself
// again, without end.
TEST_F(ZipTest, UnpackedLinksStayInsideThroughOtherLinks)
{
    const QString chained = writeZip(QStringLiteral("chained.zip"), {{"c/", {}, 040755, ZIP_FL_ENC_UTF_8, true},
                                                                     {"c/y/", {}, 040755, ZIP_FL_ENC_UTF_8, true},
                                                                     {"c/y/f.txt", "f"},
                                                                     {"c/y/l1", "../..", 0120777},
                                                                     {"c/y/l2", "l1/../..", 0120777},
                                                                     {"c/y/l3", "l1/c/y/f.txt", 0120777}});
    makeFolder(path(QStringLiteral("dest/inner")));
    const QString dest = path(QStringLiteral("dest/inner"));
    mivtest::onWorker([&] { return MivFileManager::decompressFile(item(chained), item(dest)); });
    EXPECT_EQ(readAll(dest + QStringLiteral("/c/y/f.txt")), QByteArrayLiteral("f"));
    // The link to the top is not copied as the top again, and again.
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/c/y/l1")).isSymLink());
    EXPECT_TRUE(errorShown(MivSkippedEntries::kErrorCode)) << "the user hears of the link left out";
    const QString inside = QFileInfo(dest).canonicalFilePath();
    for (const char* name : {"c/y/l1", "c/y/l2", "c/y/l3"}) {
        const QString at = dest + QLatin1Char('/') + QLatin1String(name);
        const QFileInfo info(at);
        if (!info.isSymLink())
            continue;
        // Made: its target, resolved by the kernel, is inside.
        const QString target = info.canonicalFilePath();
        EXPECT_TRUE(target.isEmpty() || target == inside || target.startsWith(inside + QLatin1Char('/')))
            << name << " leads to " << target.toStdString();
    }
}

} // namespace

// A sound archive is listed from its central directory without libzip:
// each record comes out as libzip's reading makes it, whatever wrote the
// archive. Anything libzip might read otherwise (or refuse) is left to it.
TEST_F(ZipTest, TheDirectoryReadsAsLibzipReads)
{
    const quint64 cp1251 = plat::TextEncoding::encodingFromIanaName(QStringLiteral("windows-1251"));
    const QByteArray russian = plat::TextEncoding::encode(QStringLiteral("Отчёт о работе.txt"), cp1251);
    const QString mixed = writeZip(QStringLiteral("mixed.zip"),
                                   {{"d/", {}, 040750, ZIP_FL_ENC_UTF_8, true},
                                    {"d/naïve café.txt", pattern(3000), 0100600},
                                    {"d/stored", pattern(700), 0100644, ZIP_FL_ENC_UTF_8, false, true},
                                    {russian, "r", 0100644, kRawName},
                                    {"marked", "m", 0100644, ZIP_FL_ENC_UTF_8, false, false, true},
                                    {".dot", "", 0},
                                    {"locked", "secret text", 0100640, ZIP_FL_ENC_UTF_8, false, false, false, true}});
    // Dates of a winter and a summer day, at odd seconds too.
    {
        int code = 0;
        zip_t* archive = zip_open(plat::Path::toNative(mixed).constData(), 0, &code);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(zip_file_set_mtime(archive, 1, 1704105017, 0), 0); // 2024-01-01 10:30:17 UTC
        EXPECT_EQ(zip_file_set_mtime(archive, 2, 1719826261, 0), 0); // 2024-07-01 09:31:01 UTC
        EXPECT_EQ(zip_close(archive), 0);
    }
    makeFolder(path(QStringLiteral("tree/docs/deep")));
    write(path(QStringLiteral("tree/docs/a.txt")), pattern(20000));
    write(path(QStringLiteral("tree/docs/deep/b.txt")), QByteArrayLiteral("b"));
    write(path(QStringLiteral("tree/.hidden")), QByteArrayLiteral("h"));
    QProcess zip;
    zip.setWorkingDirectory(path(QStringLiteral("tree")));
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("-r"), path(QStringLiteral("tool.zip")), QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0);
    const QString zip64 = path(QStringLiteral("zip64.zip"));
    run(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(3):
        with z.open("f%d-ü.txt" % i, "w", force_zip64=True) as f:
            f.write(b"x" * 1000)
)"),
                                    zip64});
    for (const QString& at : {mixed, path(QStringLiteral("tool.zip")), zip64}) {
        SCOPED_TRACE(at.toStdString());
        const std::optional<QList<MivArchEntryPtr>> ours = MivZipReader::directoryEntries(at);
        ASSERT_TRUE(ours.has_value()) << "a sound archive is read from its directory";
        const std::unique_ptr<MivZipReader> reader = MivZipReader::open(at, nullptr);
        ASSERT_NE(reader, nullptr);
        const QList<MivArchEntryPtr> theirs = reader->entries();
        ASSERT_EQ(ours->size(), theirs.size());
        for (qsizetype i = 0; i < theirs.size(); ++i) {
            const auto a = std::dynamic_pointer_cast<MivZipEntry>(ours->at(i));
            const auto b = std::dynamic_pointer_cast<MivZipEntry>(theirs.at(i));
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a->fields() == b->fields())
                << b->name().toStdString() << ": " << a->length() << "/" << b->length() << " "
                << a->fields().mtime.value_or(-1) << "/" << b->fields().mtime.value_or(-1) << " " << a->permsx() << "/"
                << b->permsx() << " " << a->crypted() << "/" << b->crypted() << " " << a->stored() << "/"
                << b->stored();
        }
    }

    // What libzip reads otherwise, or refuses: left to it.
    const QByteArray plain = readAll(path(QStringLiteral("tool.zip")));
    QByteArray badName = readAll(mixed);
    const qsizetype flagged = badName.lastIndexOf("naïve");
    ASSERT_GT(flagged, 0);
    badName[flagged + 3] = char(0xFF); // the flagged name's "ï" broken in the directory
    QByteArray nulName = readAll(mixed);
    nulName[flagged] = '\0'; // still UTF-8, but libzip's C string ends there
    const QString link =
        writeZip(QStringLiteral("link.zip"), {{"to", "docs", 0120777}, {"docs/", {}, 040755, ZIP_FL_ENC_UTF_8, true}});
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool soundDirectory;
    } left[] = {
        {"bytes after the end record", plain + "trailing", false},
        {"bytes before the archive", QByteArray(300, 'S') + plain, false},
        {"a cut directory", plain.left(plain.size() - 30), false},
        {"a flagged name that is no UTF-8", badName, false},
        {"a name holding a NUL", nulName, false},
        {"a link, whose target is its data", readAll(link), true},
    };
    for (const auto& c : left) {
        SCOPED_TRACE(c.what);
        const QString at = path(QStringLiteral("left.zip"));
        write(at, c.bytes);
        EXPECT_FALSE(MivZipReader::directoryEntries(at).has_value());
        EXPECT_EQ(MivZipLayout::soundDirectory(c.bytes).has_value(), c.soundDirectory);
    }
    // Still listed through libzip: the links of a sound archive.
    const auto root = open(link);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(names(root), (QStringList{"docs/", "to/"}));
    EXPECT_TRUE(child(root, QStringLiteral("to"))->link());
    root->close();
}

// A link's stored text turns into a path from the archive's top and back
// into the same text, wherever its entry lies; a name led by its only
// slash lies at the top (its text once came back as "/").
TEST(ZipLinkText, TheStoredTextComesBackFromItsPath)
{
    const struct
    {
        const char* name;
        const char* entry;
        const char* text;
        const char* path;
    } cases[] = {
        {"at the top", "l", "t", "t"},
        {"in a folder", "a/b/l", "../t", "a/b/../t"},
        {"a folder entry", "a/l/", "t", "a/t"},
        {"absolute", "a/l", "/etc/passwd", "../etc/passwd"},
        {"led by its only slash", "/l", "s", "s"},
        {"led by two slashes", "//l", "s", "//s"},
    };
    for (const auto& c : cases) {
        const QString entry = QString::fromUtf8(c.entry);
        const QString path = MivZipEntry::linkPathFor(entry, QString::fromUtf8(c.text));
        EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.name;
        EXPECT_EQ(MivZipEntry::linkTextFor(entry, path), QString::fromUtf8(c.text)) << c.name;
    }
}
