#include "ItemTestSupport.h"

#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivOverlayImage.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/IMivRemoteFile.h"
#include "platform/Path.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace itemtest;

namespace {

TEST(MivItemIconsTest, SharedIconsAreMadeOnceAndNeverCopied)
{
    // Comparing the pointers, not the icons, is what shows that both calls return the same object.
    EXPECT_EQ(MivFileUtils::notLoadedImage(), MivFileUtils::notLoadedImage());
    EXPECT_EQ(MivFileUtils::fileIconImage()->themeName(), QStringLiteral("text-x-generic"));
    EXPECT_EQ(*MivFileUtils::folderIconImage(), *MivFileUtils::defaultFolderIconImage());
    EXPECT_NE(MivFileUtils::folderIconImage(), MivFileUtils::defaultFolderIconImage())
        << "the local item's folder icon and the base's are separate objects";
    EXPECT_EQ(MivFileUtils::virtualSortCriterion().key, QStringLiteral("##virt##"));
    EXPECT_TRUE(MivFileUtils::virtualSortCriterion().ascending);
}

TEST(MivItemIconsTest, TemplateIconsAndOverlays)
{
    // The last argument picks the source: true looks among the system icons, false takes the name
    // as a resource. An unknown system name gives null and no placeholder, so callers have to
    // check.
    const auto system = MivImageUtils::templateIconNamed(QStringLiteral("arrowshape.up.fill"), QSizeF(16, 16), true);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->themeName(), QStringLiteral("go-up")) << "a symbol when the system icons lack the name";
    EXPECT_TRUE(system->isTemplate());
    EXPECT_EQ(system->size(), QSizeF(16, 16));
    EXPECT_FALSE(MivImageUtils::templateIconNamed(QStringLiteral("no such symbol"), QSizeF(), true));

    const auto resource = MivImageUtils::templateIconNamed(QStringLiteral("toolbar-copy.png"), QSizeF(), false);
    // The ".png" suffix is not part of the resource name.
    EXPECT_EQ(resource->resourceName(), QStringLiteral("toolbar-copy"));
    EXPECT_FALSE(resource->size().isValid()) << "no size given: the size the view asks for";

    const auto plain = MivIconDescriptor::make(QStringLiteral("folder"));
    // The badge comes first and the icon beneath it second. The overlay made here becomes the base
    // of the next one, so the badges pile up in the order they were added.
    const auto once = MivOverlayImage::create(MivImageUtils::sysIconNamed(QStringLiteral("AliasBadgeIcon")), plain);
    const auto twice = MivOverlayImage::createWithResource(QStringLiteral("svn-badge"), QSizeF(16, 16), once);
    EXPECT_EQ(twice->badges(), (QStringList{QStringLiteral("emblem-symbolic-link"), QStringLiteral("svn-badge")}));
    EXPECT_EQ(twice->size(), QSizeF(16, 16));
    EXPECT_EQ(MivOverlayImage::baseImage(twice), plain) << "badges on badges still lead to the plain icon";
    // An icon without badges is its own base, so callers need not ask first whether it is an
    // overlay.
    EXPECT_EQ(MivOverlayImage::baseImage(plain), plain);
    // Without an icon to put the badge on there is no overlay, and the result is null.
    EXPECT_FALSE(MivOverlayImage::create(plain, nullptr));
}

TEST(MivItemIconsTest, FileTypeIconsAreSharedPerExtension)
{
    const auto pdf = MivImageUtils::iconForFileType(QStringLiteral("pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->themeName(), QStringLiteral("application-pdf"));
    // Pointer equality: the second request for an extension returns the icon made by the first.
    EXPECT_EQ(pdf, MivImageUtils::iconForFileType(QStringLiteral("pdf")));
    EXPECT_FALSE(MivImageUtils::iconForFileType(QString()));
    EXPECT_FALSE(MivImageUtils::iconForFileType(QStringLiteral("zz-no-such-type")));
}

TEST(MivItemTestsTest, PosixModesAsOctalDigits)
{
    // Only the lowest nine bits count, written as three octal digits padded with zeros. Decimal
    // 493 is 7*64 + 5*8 + 5, hence "755"; 04755 loses its setuid digit and 0100640 its file type.
    const std::pair<quint64, const char*> table[] = {
        {493, "755"}, {420, "644"}, {0, "000"}, {04755, "755"}, {0100640, "640"}, {01777, "777"},
    };
    for (const auto& [mode, text] : table)
        EXPECT_EQ(MivFileUtils::convertPosixToString(mode), QString::fromLatin1(text)) << mode;
}

// An item whose answers are plain fields and which logs the calls to activate and exists, so a
// test can check which were made and in what order. folder and showContentAllowed are not logged.
class Probe : public MivSimpleFileData
{
public:
    bool activate() override
    {
        calls << QStringLiteral("activate");
        return activates;
    }
    bool exists() const override
    {
        calls << QStringLiteral("exists");
        return true;
    }
    bool folder() const override { return isFolderKind; }
    bool showContentAllowed() const override { return browsable; }
    bool activates = true;
    bool isFolderKind = true;
    bool browsable = false;
    // Mutable because exists is const and still has to add its entry.
    mutable QStringList calls;
};

// Carries the IMivRemoteFile interface without deriving from MivRemoteFileData, so isSpecialFile
// must recognise it by something other than that class.
class PluginFile : public MivFileData, public IMivRemoteFile
{
};

TEST(MivItemTestsTest, ItemKinds)
{
    auto probe = std::make_shared<Probe>();
    EXPECT_TRUE(MivFileUtils::isActiveExistDirectory(probe));
    // Drops what the successful call above logged, so the list checked below holds only the calls
    // of the failing one.
    probe->calls.clear();
    probe->activates = false;
    EXPECT_FALSE(MivFileUtils::isActiveExistDirectory(probe));
    EXPECT_EQ(probe->calls, QStringList{QStringLiteral("activate")}) << "exists is not asked after a failed activate";
    EXPECT_FALSE(MivFileUtils::isActiveExistDirectory(nullptr));

    // isFolder is true if either folder() or showContentAllowed() is, so both have to be false
    // before it answers no.
    probe->isFolderKind = false;
    EXPECT_FALSE(MivFileUtils::isFolder(probe));
    probe->browsable = true;
    EXPECT_TRUE(MivFileUtils::isFolder(probe)) << "a file whose content may be shown counts as a folder";

    const auto remote = MivUrlFileData::createWithURL<MivRemoteFileData>(QUrl(QStringLiteral("ftp://h/a")), false);
    EXPECT_TRUE(MivFileUtils::isNetworkFile(remote));
    EXPECT_TRUE(MivFileUtils::isSpecialFile(remote));
    // The two questions differ: a network file is special too, but the virtual probe is special
    // without being on the network.
    EXPECT_FALSE(MivFileUtils::isNetworkFile(probe));
    EXPECT_TRUE(MivFileUtils::isSpecialFile(probe)) << "a virtual item";
    EXPECT_TRUE(MivFileUtils::isSpecialFile(std::make_shared<PluginFile>()));
    const auto local = MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(plat::Path::toFileUrl(QStringLiteral("/tmp/a"))), false);
    EXPECT_FALSE(MivFileUtils::isSpecialFile(local));
    EXPECT_FALSE(MivFileUtils::isSpecialFile(nullptr));
}

TEST(MivItemTestsTest, FolderURLsAndDescriptorPaths)
{
    const QString root = mivtest::TestEnvironment::root() + QStringLiteral("/item-tests");
    // The folder name has an extension on purpose: the answer must come from the file system and
    // not from how the name looks. mkpath also succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dir.app")));
    const QString file = root + QStringLiteral("/file.txt");
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(file).open(QIODevice::WriteOnly);

    EXPECT_TRUE(MivFileUtils::isFileDirectoryAtURL(QUrl(plat::Path::toFileUrl(root + QStringLiteral("/dir.app")))));
    EXPECT_FALSE(MivFileUtils::isFileDirectoryAtURL(QUrl(plat::Path::toFileUrl(file))));
    EXPECT_FALSE(MivFileUtils::isFileDirectoryAtURL(QUrl(plat::Path::toFileUrl(root + QStringLiteral("/missing")))));
    // The trailing slash does not make a remote URL count as a directory.
    EXPECT_FALSE(MivFileUtils::isFileDirectoryAtURL(QUrl(QStringLiteral("ftp://h/dir/"))));

    const int fd = ::open(plat::Path::toNative(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The descriptor must still be open here, since the path is looked up from it; it is closed
    // only afterwards.
    EXPECT_EQ(plat::Path::fromFileUrl(MivFileUtils::urlForFileDescriptor(fd)), file);
    ::close(fd);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_TRUE(MivFileUtils::urlForFileDescriptor(pipeEnds[0]).isEmpty()) << "a pipe has no path";
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
