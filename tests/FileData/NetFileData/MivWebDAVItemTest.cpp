#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "support/MemoryFileData.h"
#include "support/TransferCopy.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<MivWebDAVFileData> item(const char* text)
{
    return std::dynamic_pointer_cast<MivWebDAVFileData>(
        MivFileDataManager::remoteFileDataForURL(QUrl(QString::fromLatin1(text)), false));
}

TEST(MivWebDAVItem, CopiesFailWithAnErrorInsteadOfMovingNothing)
{
    // Until the transfer loaders of this kind exist, a copy in either
    // direction must fail, not report success with nothing moved.
    const auto remote = item("http://tester:secret@127.0.0.1:9/dav/a.txt");
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(remote->copyAllowed());
    const auto local = mivtest::MemoryFileData::create(QStringLiteral("a.txt"), "local bytes");
    plat::Error error;
    EXPECT_FALSE(mivtest::copyThroughPump(remote, mivtest::MemoryFileData::create(QStringLiteral("b.txt")), 4096, &error));
    EXPECT_FALSE(error.isNull());
    error = plat::Error();
    EXPECT_FALSE(mivtest::copyThroughPump(local, remote, 4096, &error));
    EXPECT_FALSE(error.isNull());
}

TEST(MivWebDAVItem, RequestPathsNameFoldersWithASlashOnceTheKindIsKnown)
{
    struct Case
    {
        const char* url;
        const char* path;
    };
    // The kind is not known yet: the path as typed, escapes as they are.
    const Case cases[] = {
        {"http://h/dav", "/dav"},
        {"http://h/dav/", "/dav/"},
        {"http://h/dav/a%20b%2Fc.txt", "/dav/a%20b%2Fc.txt"},
        {"http://h", "/"},
    };
    for (const Case& c : cases) {
        const auto dav = item(c.url);
        ASSERT_NE(dav, nullptr) << c.url;
        EXPECT_FALSE(dav->kindKnown());
        EXPECT_EQ(dav->requestPath(), QString::fromLatin1(c.path)) << c.url;
    }
    // A listed folder gets its "/", a listed file none.
    DavResponseItem folderEntry;
    folderEntry.collection = true;
    const auto folder = item("http://h/dav/sub");
    folder->refreshWithItem(&folderEntry);
    EXPECT_EQ(folder->requestPath(), QStringLiteral("/dav/sub/"));
    EXPECT_TRUE(folder->isFolder());
    EXPECT_EQ(folder->size(), -99);
    DavResponseItem fileEntry;
    fileEntry.contentLength = 42;
    const auto file = item("http://h/dav/f/");
    file->refreshWithItem(&fileEntry);
    EXPECT_FALSE(file->isFolder());
    EXPECT_EQ(file->size(), 42);
    EXPECT_TRUE(file->readable());
    EXPECT_FALSE(folder->readable());
    // A name that is no UTF-8 keeps the server's bytes in the child's URL.
    EXPECT_EQ(folder->childURL(QByteArray("caf\xe9")).path(QUrl::FullyEncoded), QStringLiteral("/dav/sub/caf%E9"));
    EXPECT_EQ(folder->childURL(QByteArray("caf\xc3\xa9")).path(QUrl::FullyEncoded), QStringLiteral("/dav/sub/caf%C3%A9"));
}

} // namespace
