/*
 * Lists real files, folders and links and checks which type and icon each item shows, first from
 * its name alone and then after its content was read. Items whose name settles the type have their
 * icon at once; the others hold a shared placeholder until MivIconLoader has worked and called
 * back on the main thread. Links wear an emblem over the icon of their target, so the helpers look
 * at the base icon and the emblem separately. Further tests cover sharing of descriptors, renames,
 * changed content and repeated requests for one item.
 */
#include "LocalTestFolder.h"

#include "FileData/MivFileIconResolver.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivIconLoader.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivOverlayImage.h"
#include "FileData/MivExec.h"

#include <QByteArray>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using localtest::LocalFolderTest;

namespace {

// The first bytes of a 64-bit little-endian ELF executable for x86-64.
QByteArray elfHead()
{
    // The literal is split after \x7f because the E of ELF is a hex digit and would be read as
    // part of the escape. The pieces add up to 7 + 9 + 8 + 40 = 64 bytes, the size of a 64-bit ELF
    // header.
    QByteArray head("\x7f" "ELF\x02\x01\x01", 7);
    head.append(9, '\0');
    // Little-endian fields: type 2 (executable), machine 0x3e (x86-64), version 1. The length is
    // passed because the zero bytes would otherwise end the string early.
    head.append("\x02\x00\x3e\x00\x01\x00\x00\x00", 8);
    head.append(40, '\0');
    return head;
}

class MivFileIconResolverTest : public LocalFolderTest
{
protected:
    // Loads the icon as a view does (MivIconLoader) and waits for the
    // main-thread answer.
    static void loadOnWorker(const MivFileDataPtr& item)
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        bool onMain = false;
        MivIconLoader::loadIcon(item, [&] {
            // The lock is held through notify_all, so the waiting function cannot return and
            // destroy the condition, a local of its own, while it is still being notified.
            std::lock_guard lock(mutex);
            onMain = MivExec::isMainThread();
            done = true;
            condition.notify_all();
        });
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so an answer that came before this wait began
        // is not missed. The time limit turns a lost callback into a failure instead of a hang.
        ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
        EXPECT_TRUE(onMain) << "the view is told on the main thread";
    }

    // Looks beneath the emblem, so a link and its target give the same theme name. A missing icon
    // gives an empty string, which fails the comparison instead of crashing the test.
    static QString baseTheme(const MivIconDescriptorPtr& icon)
    {
        const MivIconDescriptorPtr base = MivOverlayImage::baseImage(icon);
        return base ? base->themeName() : QString();
    }
    static bool hasEmblem(const MivIconDescriptorPtr& icon)
    {
        return icon && icon->badges().contains(MivFileIconResolver::linkEmblemName());
    }
};

TEST_F(MivFileIconResolverTest, RowsGetTheirTypesIconByNameOrByContent)
{
    // One expected life of an item: what it shows when listed, then what it shows after loading. A
    // null byName says that the name alone does not decide, as for "run" or ".bashrc".
    struct Row
    {
        const char* name;
        QByteArray content;
        // Where it is a link: the name it points to; null for a file.
        const char* linkTo;
        // The icon by name right after listing; null: the placeholder
        // until the content was looked at.
        const char* byName;
        // Type and icon once the content was looked at.
        const char* type;
        const char* icon;
    };
    const QByteArray script("#!/bin/sh\necho hello\n");
    // The explicit length keeps the bytes after the embedded zero. No type is recognised in them,
    // so the "blob" row expects application/octet-stream with the generic text icon.
    const QByteArray binary("\x01\x02\x03\x00\xff\xfe\x00\x10", 8);
    // Created in order, so links find their targets.
    const std::vector<Row> rows{
        {"notes.txt", "hello", nullptr, "text-plain", "text/plain", "text-plain"},
        {"NOTES.TXT", "hello", nullptr, "text-plain", "text/plain", "text-plain"},
        {"Makefile", "all:\n", nullptr, "text-x-makefile", "text/x-makefile", "text-x-makefile"},
        {"README", "read me", nullptr, "text-x-readme", "text/x-readme", "text-x-readme"},
        {"backup.tar.gz", "not really", nullptr, "application-x-compressed-tar", "application/x-compressed-tar",
         "application-x-compressed-tar"},
        {".bashrc", "alias ls='ls -F'\n", nullptr, nullptr, "text/plain", "text-plain"},
        {"run", script, nullptr, nullptr, "application/x-shellscript", "application-x-shellscript"},
        {"tool", elfHead(), nullptr, nullptr, "application/x-executable", "application-x-executable"},
        {"empty", QByteArray(""), nullptr, nullptr, "application/x-zerosize", "application-x-zerosize"},
        {"blob", binary, nullptr, nullptr, "application/octet-stream", "text-x-generic"},
        {"link-to-notes", {}, "notes.txt", "text-plain", "text/plain", "text-plain"},
        {"link-to-run", {}, "run", nullptr, "application/x-shellscript", "application-x-shellscript"},
        {"dangling", {}, "no-such-file", "text-x-generic", "", "text-x-generic"},
    };
    // Where the name decides, the content is not consulted: "backup.tar.gz" holds plain words and
    // still counts as a compressed archive. Link targets are relative names, meant from the folder
    // that holds the link.
    for (const Row& row : rows) {
        const QString at = path(QString::fromUtf8(row.name));
        if (row.linkTo)
            link(QString::fromUtf8(row.linkTo), at);
        else
            write(at, row.content);
    }
    ASSERT_EQ(::chmod(plat::Path::toNative(path(QStringLiteral("run"))).constData(), 0755), 0);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = item(path(QString::fromUtf8(row.name)));
        // Must be taken before loadOnWorker, which replaces the placeholder.
        const MivIconDescriptorPtr listed = made->icon();
        if (row.byName) {
            EXPECT_EQ(baseTheme(listed), QString::fromUtf8(row.byName));
            EXPECT_FALSE(made->imageNotResolved());
        } else {
            EXPECT_EQ(listed, MivFileUtils::notLoadedImage()) << "nothing read on the listing's thread";
        }
        // A link whose type is still open shows the bare placeholder. So "link-to-notes" has its
        // emblem at once, "link-to-run" only after loading, and "dangling" at once because its
        // generic icon is already final.
        EXPECT_EQ(hasEmblem(listed), row.linkTo != nullptr && row.byName) << "the link emblem comes with the icon";

        loadOnWorker(made);
        const MivIconDescriptorPtr loaded = made->icon();
        EXPECT_EQ(baseTheme(loaded), QString::fromUtf8(row.icon));
        EXPECT_EQ(hasEmblem(loaded), row.linkTo != nullptr);
        EXPECT_EQ(made->utiType(), QString::fromUtf8(row.type)) << "the kind column shows the type found";
        // Theme icons that a theme lacks fall back to the type's generic
        // icon, then to the document icon.
        if (baseTheme(loaded) != QLatin1String("text-x-generic")) {
            // The generic icon itself is left out of this check, as it is the end of the fallback
            // chain and need not name itself.
            EXPECT_TRUE(
                MivOverlayImage::baseImage(loaded)->fallbackThemeNames().contains(QStringLiteral("text-x-generic")));
        }
    }
}

TEST_F(MivFileIconResolverTest, IconsAreSharedPerTypeNeverMadePerRow)
{
    // All four files hold the same text, so any difference between their icons comes from the name
    // alone.
    for (const char* name : {"a.txt", "b.txt", "C.TXT", "x.sh"})
        write(path(QString::fromUtf8(name)), "text");
    link(QStringLiteral("a.txt"), path(QStringLiteral("la")));
    link(QStringLiteral("b.txt"), path(QStringLiteral("lb")));
    const auto a = item(path(QStringLiteral("a.txt")));
    // These comparisons are between descriptor pointers, not theme names; two equal-looking
    // descriptors made separately would fail.
    EXPECT_EQ(a->icon(), item(path(QStringLiteral("b.txt")))->icon());
    EXPECT_EQ(a->icon(), item(path(QStringLiteral("C.TXT")))->icon());
    EXPECT_EQ(a->icon(), MivImageUtils::iconForFileType(QStringLiteral("TXT"))) << "one descriptor per type";
    EXPECT_NE(a->icon(), item(path(QStringLiteral("x.sh")))->icon());

    const MivIconDescriptorPtr linked = item(path(QStringLiteral("la")))->icon();
    EXPECT_EQ(linked, item(path(QStringLiteral("lb")))->icon()) << "one linked twin per type";
    // The linked twin wraps the very descriptor that plain files of the type use, so both sorts of
    // row share one base.
    EXPECT_EQ(MivOverlayImage::baseImage(linked), a->icon());
    EXPECT_EQ(MivFileIconResolver::linkIcon(linked), linked) << "the emblem is never put on twice";
    EXPECT_EQ(MivFileIconResolver::linkIcon(nullptr), nullptr);
}

TEST_F(MivFileIconResolverTest, FoldersAndLinksToFolders)
{
    makeFolder(path(QStringLiteral("sub")));
    link(QStringLiteral("sub"), path(QStringLiteral("to-sub")));
    const auto folder = item(path(QStringLiteral("sub")));
    EXPECT_EQ(folder->icon()->themeName(), QStringLiteral("folder"));
    // A real folder must not report itself as a link; otherwise it could not be told from
    // "to-sub", whose base icon is the same.
    EXPECT_FALSE(folder->link());
    const auto linked = item(path(QStringLiteral("to-sub")));
    EXPECT_EQ(baseTheme(linked->icon()), QStringLiteral("folder"));
    EXPECT_TRUE(hasEmblem(linked->icon()));
}

TEST_F(MivFileIconResolverTest, ARenameOrAChangedEntryFindsTypeAndIconAgain)
{
    const QString notes = path(QStringLiteral("notes.txt"));
    write(notes, "hello");
    const auto made = item(notes);
    ASSERT_EQ(made->utiType(), QStringLiteral("text/plain"));
    ASSERT_EQ(made->icon()->themeName(), QStringLiteral("text-plain"));

    // Renamed in place: the item stays, its kind and icon follow the name.
    plat::Error error;
    ASSERT_TRUE(made->rename(notes, path(QStringLiteral("page.html")), true, &error)) << error.description().toStdString();
    EXPECT_EQ(made->utiType(), QStringLiteral("text/html"));
    EXPECT_EQ(made->icon()->themeName(), QStringLiteral("text-html"));

    // A file without a known name whose content changes from a script to a
    // binary: the refresh forgets what the content said.
    const QString run = path(QStringLiteral("run"));
    // The name "run" says nothing about the type, so whatever is found here rests on the content.
    write(run, "#!/bin/sh\n");
    const auto script = item(run);
    loadOnWorker(script);
    ASSERT_EQ(script->utiType(), QStringLiteral("application/x-shellscript"));
    write(run, elfHead());
    // Without the refresh the item would keep the answer found for the old content. Going back to
    // the placeholder is what makes the second load look at the file again.
    script->refresh();
    EXPECT_EQ(script->icon(), MivFileUtils::notLoadedImage());
    loadOnWorker(script);
    EXPECT_EQ(script->utiType(), QStringLiteral("application/x-executable"));
}

TEST_F(MivFileIconResolverTest, ManyRequestsForOneItemShareOneLoad)
{
    write(path(QStringLiteral("run")), "#!/bin/sh\n");
    const auto made = item(path(QStringLiteral("run")));
    std::mutex mutex;
    std::condition_variable condition;
    int told = 0;
    // The requests are issued without waiting in between, so later ones can arrive while the first
    // is still under way. Each caller must still get its own callback: the wait ends only when all
    // ten have been counted.
    for (int i = 0; i < 10; ++i) {
        MivIconLoader::loadIcon(made, [&] {
            std::lock_guard lock(mutex);
            ++told;
            condition.notify_all();
        });
    }
    // Taken after the loop, so that callbacks arriving during it can already count themselves.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(30), [&] { return told == 10; }));
    EXPECT_EQ(baseTheme(made->icon()), QStringLiteral("application-x-shellscript"));
}

} // namespace
