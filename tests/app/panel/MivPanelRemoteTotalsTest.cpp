#include "app/panel/PanelTestSupport.h"

#include "FileData/NetFileData/MivFtpFileData.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"

#include <limits>

using namespace mivtest;

namespace {

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

class MivPanelRemoteTotalsTest : public PanelTest
{};

// A server may announce any size up to the largest a size holds. Two such
// files and a small one summed with wrap-round gave a total of 3 bytes, for
// the panel's footer as for the folder's own calculated size.
TEST_F(MivPanelRemoteTotalsTest, SizesFromAServerSaturateInsteadOfWrappingRound)
{
    FtpTestServer::Options options;
    options.listing = "-rw-r--r-- 1 a b 9223372036854775807 Jan 1 2000 huge-1\r\n"
                      "-rw-r--r-- 1 a b 9223372036854775807 Jan 1 2000 huge-2\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 small\r\n";
    QString why;
    const auto server = FtpTestServer::startPyftpdlib(m_dir.filePath(QStringLiteral("server")), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    const auto root = ftpitems::connectedRoot(*server);
    ASSERT_NE(root, nullptr);

    ASSERT_TRUE(list(root));
    ASSERT_EQ(rowNames(), (QStringList{QStringLiteral("huge-1"), QStringLiteral("huge-2"), QStringLiteral("small")}));
    EXPECT_EQ(row(QStringLiteral("huge-1"))->size(), kLargest);
    auto counters = m_panel->total().counters();
    EXPECT_EQ(counters.files, 3);
    EXPECT_EQ(counters.filesSize, kLargest);
    EXPECT_EQ(counters.totalSize(), kLargest);

    // Marking sums the same way; unmarking takes out exactly what it added,
    // so the sum is right again once it is small enough to be told.
    for (const QString& name : {QStringLiteral("huge-1"), QStringLiteral("huge-2"), QStringLiteral("small")})
        ASSERT_TRUE(m_panel->addToSelection(row(name)));
    EXPECT_EQ(m_panel->total().totalSelectedSize(), kLargest);
    ASSERT_TRUE(m_panel->removeFromSelection(row(QStringLiteral("huge-1"))));
    EXPECT_EQ(m_panel->total().totalSelectedSize(), kLargest);
    ASSERT_TRUE(m_panel->removeFromSelection(row(QStringLiteral("huge-2"))));
    EXPECT_EQ(m_panel->total().totalSelectedSize(), 5);
    counters = m_panel->total().counters();
    EXPECT_EQ(counters.selectedFiles, 1);
    EXPECT_EQ(counters.totalSize(), kLargest);

    // The folder's own size, as its calculation and a copy's total count it.
    EXPECT_EQ(root->calculateSize(), quint64(kLargest));
}

} // namespace
