#include "app/panel/PanelTestSupport.h"

#include "app/archives/MivArchiveRoot.h"
#include "app/panel/MivFilesTableDataController.h"
#include "support/MemoryFolder.h"
#include "support/WaitUntil.h"
#include "support/archives/ManifestArchivePlugin.h"
#include "support/archives/ManifestFile.h"

#include <QFile>
#include <QProcess>

#include <zlib.h>

using namespace mivtest;

namespace {

// Entering and leaving archives in a panel: the plug-ins are asked on the
// panel's queue (a remote archive is copied there first; the GUI thread
// would refuse to wait for it), the root is shown like a folder, and going
// up closes it with the archive file focused.
class MivPanelArchiveTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ManifestArchivePlugin::registerWithSettings();
        MivFilesViewController::setFileOpener([](const MivFileDataPtr&) { return true; });
        makeFolder("top");
        ASSERT_TRUE(ManifestFile::write(
            path("top/a.mtest"), {ManifestFile::Line{"d/x", 0100644, 1, {}}, ManifestFile::Line{"y", 0100644, 2, {}}},
            nullptr));
        makeFile("top/b.txt");
    }
    void TearDown() override
    {
        MivFilesViewController::setFileOpener({});
        ManifestArchivePlugin::restore();
        PanelTest::TearDown();
    }
    std::shared_ptr<MivArchiveRoot> shownRoot() const
    {
        return std::dynamic_pointer_cast<MivArchiveRoot>(m_panel->context());
    }
    static QByteArray manifestBytes()
    {
        return QByteArray(ManifestFile::kHeader) + "\n" + ManifestFile::format({"z", 0100644, 3, {}});
    }
    // The tar in gzip as stored blocks of 16 KiB, the lengths of the block
    // at damagedAt flipped: inflating stops there for certain, whatever
    // zlib's choices would have been.
    static QByteArray gzipDamagedAt(const QByteArray& tar, qsizetype damagedAt)
    {
        constexpr qsizetype kBlock = 16384;
        QByteArray out = QByteArray::fromHex("1f8b0800000000000003");
        for (qsizetype at = 0; at < tar.size(); at += kBlock) {
            const auto length = quint16(std::min(kBlock, tar.size() - at));
            const quint16 complement = quint16(~length);
            out += char(at + kBlock >= tar.size() ? 1 : 0);
            out += char(length & 0xff);
            out += char(length >> 8);
            out += char((complement & 0xff) ^ (at == damagedAt ? 0x20 : 0));
            out += char(complement >> 8);
            out += tar.mid(at, length);
        }
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(tar.constData()), uInt(tar.size()));
        for (const quint32 word : {quint32(crc), quint32(tar.size())}) {
            for (int shift = 0; shift < 32; shift += 8)
                out += char((word >> shift) & 0xff);
        }
        return out;
    }
};

TEST_F(MivPanelArchiveTest, EntersALocalArchiveAndLeavesWithItsFileFocused)
{
    ASSERT_TRUE(list(item(path("top"))));
    m_panel->openFileForContext(row("a.mtest"));
    ASSERT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("y"); }));
    const auto root = shownRoot();
    EXPECT_TRUE(rowNames().contains("d"));
    EXPECT_EQ(root->closeCount(), 0);

    // Into a folder of the archive and back: the root stays open.
    m_panel->openFileForContext(row("d"));
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains("x"); }));
    m_panel->openFileForContext(m_panel->files().front());
    ASSERT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("y"); }));
    EXPECT_EQ(root->closeCount(), 0);

    m_panel->openFileForContext(m_panel->files().front());
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->name() == "top"; }));
    flushMainThread();
    EXPECT_EQ(root->closeCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return m_panel->arrayController()->selectionIndex() == rowOf("a.mtest"); }));
    EXPECT_TRUE(QFile::exists(path("top/a.mtest")));
}

TEST_F(MivPanelArchiveTest, EntersARemoteArchiveThroughACopyMadeOnTheQueue)
{
    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("r.mtest"), manifestBytes());
    m_panel->openFile(remote, true);
    ASSERT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("z"); }));
    const auto root = shownRoot();
    EXPECT_EQ(root->remote(), MivFileDataPtr(remote));
    const QString copy = root->local()->realPath();
    EXPECT_TRUE(QFile::exists(copy));

    // Up into the server's folder: the root closes and its copy goes.
    m_panel->openFileForContext(m_panel->files().front());
    ASSERT_TRUE(waitUntil([&] { return m_panel->context() == MivFileDataPtr(server); }));
    flushMainThread();
    EXPECT_EQ(root->closeCount(), 1);
    EXPECT_FALSE(QFile::exists(copy));
}

// A compressed archive damaged halfway lists what came before the damage,
// and the user hears of the damage once: the rows read are shown, not the
// folder the panel came from.
TEST_F(MivPanelArchiveTest, ADamagedArchiveShowsWhatWasReadAndOneAlert)
{
    makeFolder("src");
    makeFile("src/a.txt", 5);
    makeFile("src/b.bin", 60000);
    makeFile("src/c.bin", 60000);
    makeFile("src/d.txt", 7);
    QProcess tar;
    tar.setWorkingDirectory(path("src"));
    tar.start(QStringLiteral("bsdtar"), {"-cf", "-", "a.txt", "b.bin", "c.bin", "d.txt"});
    ASSERT_TRUE(tar.waitForFinished(60000));
    ASSERT_EQ(tar.exitCode(), 0);
    // The block after c.bin's header: a.txt, b.bin and c.bin are read, d.txt
    // is not.
    QFile damaged(path("top/t.tar.gz"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(gzipDamagedAt(tar.readAllStandardOutput(), 65536));
    damaged.close();

    ASSERT_TRUE(list(item(path("top"))));
    m_panel->openFileForContext(row("t.tar.gz"));
    EXPECT_TRUE(waitUntil([&] { return shownRoot() != nullptr && rowNames().contains("b.bin"); }))
        << rowNames().join(' ').toStdString();
    expectBalanced();
    flushMainThread();
    EXPECT_TRUE(rowNames().contains("a.txt"));
    EXPECT_FALSE(rowNames().contains("d.txt"));
    const QList<plat::Error> alerts = presented();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().localizedDescription().contains(QStringLiteral("“t.tar.gz” is damaged")))
        << alerts.first().localizedDescription().toStdString();
}

} // namespace
