#include "support/TestEnvironment.h"

#include "app/views/MivClipboard.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class MivClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivFileDataManager::registerHooks();
        m_folder = mivtest::TestEnvironment::root() + QStringLiteral("/mimeData-")
                   + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    QString makeFile(const QByteArray& nativeName)
    {
        const QString path = m_folder + QLatin1Char('/') + plat::Path::fromNative(nativeName);
        const int fd = ::open(plat::Path::toNative(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        ::close(fd);
        return path;
    }

    static MivFileDataPtr item(const QString& path)
    {
        return MivFileDataManager::makeFreshInstanceForString(path, true);
    }

    static QStringList pathsOf(const QList<MivFileDataPtr>& items)
    {
        QStringList paths;
        for (const MivFileDataPtr& item : items)
            paths << item->pathKey();
        return paths;
    }

    QString m_folder;
};

TEST_F(MivClipboardTest, FileUrlsRoundTripThroughTheClipboardIncludingANameThatIsNotUtf8)
{
    const QString plain = makeFile("plain name.txt");
    const QString latin1 = makeFile("caf\xE9 100%.txt");
    ASSERT_TRUE(MivClipboard::writeItems({item(plain), item(latin1)}, MivClipboard::Purpose::Copy));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(pathsOf(MivClipboard::resolveFileDataFromMimeData(data)), (QStringList{plain, latin1}));
    EXPECT_EQ(MivClipboard::filePathsOf(data), (QStringList{plain, latin1}));
    // Other programs read the URI list: escaped bytes, as file URLs are written.
    const QByteArray uris = data->data(QStringLiteral("text/uri-list"));
    EXPECT_TRUE(uris.contains("caf%E9%20100%25.txt")) << uris.constData();
    // Other programs paste names as text, never paths.
    EXPECT_EQ(data->text(), QStringLiteral("plain name.txt\n") + plat::PathString::lastPathComponent(latin1));
}

TEST_F(MivClipboardTest, ReadersTakeThePrivateTypeFirstThenFileNamesThenUrls)
{
    const QString a = makeFile("a");
    const QString b = makeFile("b");

    QMimeData both;
    both.setData(MivClipboard::itemsFormat(), plat::Path::percentEncode(plat::Path::toNative(a)) + '\n');
    both.setData(QStringLiteral("text/uri-list"), plat::Path::toFileUrl(b).toLatin1() + "\r\n");
    EXPECT_EQ(pathsOf(MivClipboard::resolveFileDataFromMimeData(&both)), QStringList{a});

    // A private type that names nothing falls through to the file names.
    QMimeData stale;
    stale.setData(MivClipboard::itemsFormat(), QByteArray());
    stale.setData(QStringLiteral("text/uri-list"), "# comment\r\n" + plat::Path::toFileUrl(b).toLatin1() + "\r\n");
    EXPECT_EQ(pathsOf(MivClipboard::resolveFileDataFromMimeData(&stale)), QStringList{b});

    QMimeData textOnly;
    textOnly.setText(a);
    EXPECT_TRUE(MivClipboard::resolveFileDataFromMimeData(&textOnly).isEmpty());
    EXPECT_TRUE(MivClipboard::resolveFileDataFromMimeData(nullptr).isEmpty());
}

TEST_F(MivClipboardTest, NamesAndPathsAsText)
{
    const QString one = makeFile("one.txt");
    const QString two = makeFile("two");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    MivClipboard::copyDataNamesToClipboard({item(one)});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one.txt")) << "no line break after one name";
    MivClipboard::copyDataPathsToClipboard({item(one), item(two)});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), one + QLatin1Char('\n') + two);
    MivClipboard::copyDataNamesToClipboard({});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), one + QLatin1Char('\n') + two) << "an empty text changes nothing";
}

TEST_F(MivClipboardTest, DragsCarryLocalFileUrlsCopiesCarryEveryUrlAndNeitherAPassword)
{
    const QString local = makeFile("local.txt");
    const auto remote = MivUrlFileData::createWithURL<MivRemoteFileData>(
        QUrl(QStringLiteral("ftp://user:secret@example.com/dir/r.txt")), false);
    const QList<MivFileDataPtr> items{item(local), remote};
    const QByteArray localUrl = plat::Path::toFileUrl(local).toLatin1();
    const QByteArray remoteUrl("ftp://user@example.com/dir/r.txt");

    struct Case
    {
        const char* name;
        MivClipboard::Purpose purpose;
        QByteArray uriList;
        QByteArray copiedFiles; // empty: not written
    };
    const Case cases[] = {
        {"drag", MivClipboard::Purpose::Drag, localUrl + "\r\n", {}},
        {"copy", MivClipboard::Purpose::Copy, localUrl + "\r\n" + remoteUrl + "\r\n",
         "copy\n" + localUrl + '\n' + remoteUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMimeData> data(MivClipboard::mimeDataForItems(items, c.purpose));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), c.uriList);
        EXPECT_EQ(data->hasFormat(MivClipboard::copiedFilesFormat()), !c.copiedFiles.isEmpty());
        EXPECT_EQ(data->data(MivClipboard::copiedFilesFormat()), c.copiedFiles);
        // Both name remote items through the private type, for other panels.
        EXPECT_EQ(MivClipboard::itemPathsOf(data.get()),
                  (QStringList{local, QStringLiteral("ftp://user@example.com/dir/r.txt")}));
        EXPECT_EQ(data->text(), QStringLiteral("local.txt\nr.txt"));
        for (const QString& format : data->formats())
            EXPECT_FALSE(data->data(format).contains("secret")) << format.toStdString();
    }
}

TEST_F(MivClipboardTest, NothingToWriteLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(MivClipboard::writeItems({}, MivClipboard::Purpose::Copy));
    EXPECT_EQ(MivClipboard::mimeDataForItems({nullptr}, MivClipboard::Purpose::Drag), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData()));
}

// Whatever another program puts in a URI list or in the private type may
// be crafted: each entry either names exactly the file it spells out, or
// nothing.
TEST_F(MivClipboardTest, HostileEntriesResolveToNothingNeverToAnotherFile)
{
    const QString good = makeFile("good.txt");
    makeFile("secret");
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/sub")));
    const QByteArray folderUrl = plat::Path::toFileUrl(m_folder).toLatin1();
    const QByteArray hostile[] = {
        "file://evil.example" + folderUrl.mid(7) + "/secret", // another host's file
        folderUrl + "/sub/../secret",                         // climbs out by ".."
        folderUrl + "/sub/%2E%2E/secret",                     // the same, escaped
        folderUrl + "/secret%00.txt",                         // a NUL cuts the name short
        folderUrl + "/good.txt%0Aevil",                       // a line break inside
        folderUrl + "/.",
        "file:relative/secret",
        "file://",
        "file:///",
        "javascript:alert(1)",
        "mailto:someone@example.com",
        "http://",
        "http://exa mple.com/x",
        "sftp://host/a/../../etc",
        QByteArrayLiteral("\xFF\xFE\x00garbage"),
        "#" + folderUrl + "/secret", // a comment
    };
    QByteArray list;
    for (const QByteArray& line : hostile) {
        SCOPED_TRACE(line.toStdString());
        QMimeData alone;
        alone.setData(QStringLiteral("text/uri-list"), line + "\r\n");
        EXPECT_TRUE(MivClipboard::resolveFileDataFromMimeData(&alone).isEmpty());
        // The private type refuses the same paths.
        QMimeData keys;
        keys.setData(MivClipboard::itemsFormat(), line.startsWith("file:") ? line + '\n' : QByteArray());
        EXPECT_TRUE(MivClipboard::itemPathsOf(&keys).isEmpty());
        list += line + "\r\n";
    }
    for (const char* path : {"/sub/../secret", "/secret%00.txt", "/."}) {
        QMimeData keys;
        keys.setData(MivClipboard::itemsFormat(), plat::Path::toNative(m_folder) + path + '\n');
        EXPECT_TRUE(MivClipboard::itemPathsOf(&keys).isEmpty()) << path;
    }
    // Among them, the one honest entry is all that resolves.
    QMimeData mixed;
    mixed.setData(QStringLiteral("text/uri-list"), list + plat::Path::toFileUrl(good).toLatin1() + "\n" + list);
    EXPECT_EQ(pathsOf(MivClipboard::resolveFileDataFromMimeData(&mixed)), QStringList{good});
    EXPECT_TRUE(MivClipboard::offersItems(&mixed));
}

} // namespace
