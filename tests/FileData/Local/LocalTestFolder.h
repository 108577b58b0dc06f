/*
 * Provides a test fixture with a temporary folder and helpers that put real files, folders and
 * symbolic links into it. A test builds a path with path(), fills it through the static helpers
 * and turns it into a file item with item(). The local item cache is reset before and after each
 * test, so no item carries over from one to the next.
 */
#pragma once

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivUrlFileData.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace localtest {

// A private folder of real files, and an empty local item cache around
// each test.
class LocalFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        MivLocalFileDataCache::resetForTesting();
    }
    void TearDown() override { MivLocalFileDataCache::resetForTesting(); }

    QString path(const QString& relative) const { return plat::PathString::appendingPathComponent(m_dir.path(), relative); }
    // Takes the name as raw bytes, for file names that are not valid UTF-8.
    QString path(const QByteArray& relativeBytes) const { return path(plat::Path::fromNative(relativeBytes)); }
    static QUrl url(const QString& path) { return plat::Path::toFileQUrl(path); }

    // Writes the bytes to the path (made or replaced).
    static void write(const QString& path, const QByteArray& bytes)
    {
        const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        // A short write fails the test too. A failed assertion leaves this helper only; the
        // calling test goes on.
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    static void makeFolder(const QString& path) { ASSERT_TRUE(plat::Path::makePath(path, 0755)) << path.toStdString(); }
    // The text is stored in the link as it stands, so it may be relative or name nothing.
    static void link(const QString& text, const QString& at)
    {
        ASSERT_EQ(::symlink(plat::Path::toNative(text).constData(), plat::Path::toNative(at).constData()), 0);
    }
    // The result is ignored, so a missing path is no failure; unlink() does not remove folders.
    static void remove(const QString& path) { ::unlink(plat::Path::toNative(path).constData()); }

    static std::shared_ptr<MivLocalFileData> item(const QString& path, bool withRefresh = true)
    {
        return MivUrlFileData::createWithURL<MivLocalFileData>(url(path), withRefresh);
    }

    QTemporaryDir m_dir{QDir(mivtest::TestEnvironment::root()).filePath(QStringLiteral("local-XXXXXX"))};
};

} // namespace localtest
