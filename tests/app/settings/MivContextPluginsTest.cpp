/*
 * Checks how MivContext composes its plug-in list from the Git and Subversion switches, and how
 * the lookups read that list. plugins() builds it on the first call and returns the same one until
 * a switch changes. filePlugins() and the archive lookups find nothing before that first build.
 * After a switch, imagePlugins() already answers from the new list.
 */
#include "SettingsTestSupport.h"

#include "app/archives/MivLibArchivePlugin.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "app/plugins/MivGitPlugin.h"
#include "app/plugins/MivSvnPlugin.h"
#include "platform/NotificationBus.h"

namespace {

using mivtest::SettingsTest;

class MivContextPluginsTest : public SettingsTest
{
};

// A null plug-in gives false, as the cast of an empty pointer is empty.
template <class T>
bool is(const std::shared_ptr<IMivPlugin>& plugin)
{
    return std::dynamic_pointer_cast<T>(plugin) != nullptr;
}

TEST_F(MivContextPluginsTest, OrderFollowsTheSwitches)
{
    struct Case
    {
        bool git;
        bool svn;
        // Ten plug-ins are present in all four cases, and each switch that is on adds one: 10 + 1
        // + 1 = 12 with both.
        int size;
    };
    for (const Case& c : {Case{true, false, 11}, Case{false, false, 10}, Case{true, true, 12}, Case{false, true, 11}}) {
        const auto context = MivContext::create();
        context->setEnableGIT(c.git);
        context->setEnableSVN(c.svn);
        EXPECT_FALSE(context->filePlugins()) << "nothing before the list is built";
        const auto list = context->plugins();
        ASSERT_EQ(list.size(), c.size);
        // Walks the front of the list, where the switched plug-ins shift the rest. With both on,
        // Zip sits at index 2 and LibArchive at 3; with neither, at 0 and 1.
        int next = 0;
        if (c.git) {
            EXPECT_TRUE(is<MivGitPlugin>(list[next++]));
        }
        if (c.svn) {
            EXPECT_TRUE(is<MivSvnPlugin>(list[next++]));
        }
        EXPECT_TRUE(is<MivZipArchivePlugin>(list[next++]));
        EXPECT_TRUE(is<MivLibArchivePlugin>(list[next]));
        // Compared by pointer: the list must hold the shared root itself, not another object of
        // its class.
        EXPECT_EQ(list[list.size() - 2], std::static_pointer_cast<IMivPlugin>(MivDropboxRoot::sharedInstance()));
        EXPECT_TRUE(is<MivDropboxFileData>(list.last()));
        // Stays at ten whatever the switches say, so the Git and Subversion plug-ins are not
        // counted among the file plug-ins.
        EXPECT_EQ(context->filePlugins()->size(), 10);
        EXPECT_EQ(context->imagePlugins().size(), int(c.git) + int(c.svn));
    }
}

TEST_F(MivContextPluginsTest, ASwitchRebuildsTheListAndRefreshesThePanels)
{
    const auto context = MivContext::create();
    int refreshes = 0;
    const plat::NotificationToken token =
        plat::NotificationBus::defaultBus().observe(QStringLiteral("FileTableRefreshPreferencesChangeNotification"),
                                                    context.get(), [&](const plat::Notification&) { ++refreshes; });
    // Holding this copy keeps the old plug-ins alive through the rebuild. A new Git plug-in
    // therefore cannot land on the old one's address, which makes the pointer comparison below
    // meaningful.
    const auto first = context->plugins();
    EXPECT_EQ(context->plugins(), first) << "built once";

    context->setEnableSVN(true);
    EXPECT_EQ(refreshes, 1) << "open panels list again for the badges";
    // A panel refreshed for the switch asks for the badges first: they come
    // from the new list, the Subversion plug-in among them.
    const auto badges = context->imagePlugins();
    ASSERT_EQ(badges.size(), 2);
    const auto second = context->plugins();
    // A fresh context has Git on and Subversion off, so the list grows from 11 to 12.
    ASSERT_EQ(second.size(), first.size() + 1);
    EXPECT_TRUE(is<MivSvnPlugin>(second[1]));
    EXPECT_NE(second[0], first[0]) << "a new Git plug-in";
    // Badges are handed out through another interface, so the pointer is cast back before the test
    // checks that both lists share one object.
    EXPECT_EQ(std::dynamic_pointer_cast<IMivPlugin>(badges[1]), second[1]);

    context->setEnableGIT(false);
    EXPECT_EQ(refreshes, 2);
    ASSERT_EQ(context->imagePlugins().size(), 1) << "the switched-off plug-in badges no more";
    EXPECT_TRUE(is<MivSvnPlugin>(std::dynamic_pointer_cast<IMivPlugin>(context->imagePlugins()[0])));
}

TEST_F(MivContextPluginsTest, ArchivePluginsByExactExtension)
{
    const auto context = MivContext::create();
    EXPECT_FALSE(context->resolveArchivePluginByExt(QStringLiteral("/a/b.zip"))) << "the lookups do not build the list";
    context->plugins();
    const auto zip = context->resolveArchivePluginByExt(QStringLiteral("/a/b.jar"));
    ASSERT_TRUE(zip);
    EXPECT_TRUE(std::dynamic_pointer_cast<MivZipArchivePlugin>(zip));
    const auto tgz = std::dynamic_pointer_cast<MivLibArchivePlugin>(context->resolveArchivePluginByExt(QStringLiteral("x.tgz")));
    ASSERT_TRUE(tgz);
    // One class serves several formats, so the class alone does not show that the right instance
    // was found; format() tells them apart.
    EXPECT_EQ(tgz->format(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<MivLibArchivePlugin>(context->resolveArchivePluginByExt(QStringLiteral("x.rar")))->format(), 9);
    // The extension is matched with its case, so upper case finds nothing.
    EXPECT_FALSE(context->resolveArchivePluginByExt(QStringLiteral("/a/B.ZIP")));
    // A name without a dot has no extension, even if the whole name spells one.
    EXPECT_FALSE(context->resolveArchivePluginByExt(QStringLiteral("/a/zip")));
    // A leading dot marks a hidden file and does not start an extension.
    EXPECT_FALSE(context->resolveArchivePluginByExt(QStringLiteral("/a/.zip")));
    EXPECT_FALSE(context->resolveArchivePlugin(nullptr));
}

} // namespace
