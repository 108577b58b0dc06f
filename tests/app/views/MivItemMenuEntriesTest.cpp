/*
 * Drives MivItemMenuEntries::append with a network place that has commands of its own, then with
 * items that have none. The place is built from an FTP URL and listed under the shared network
 * root, so that choosing a command can be checked by its effect on that root.
 */
#include "app/views/MivItemMenuEntries.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"

#include <QAction>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A place's own entries follow what the menu holds, after a separator, and
// run their commands when chosen; an item without entries adds nothing.
TEST(MivItemMenuEntriesTest, APlacesEntriesBecomeActions)
{
    MivFileDataManager::registerHooks();
    const auto place = MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftp://menu.test/")), QStringLiteral(""))
                           ->createNetworkFileData();
    const auto root = MivNetworkRootData::sharedInstance();
    // Listed first, so that its absence after Remove shows the command worked.
    root->addNetworkFile(place);

    QMenu menu;
    menu.addAction(QStringLiteral("Delete Selected ..."));
    QObject context;
    ASSERT_TRUE(MivItemMenuEntries::append(&menu, place, &context));
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Delete Selected ..."), QStringLiteral("-"), QStringLiteral("Connect as ..."),
                           QStringLiteral("Modify Connection ..."), QStringLiteral("Remove")}));

    // Remove is the last title compared above, so constLast() picks it; an entry added behind it
    // would be run here instead.
    menu.actions().constLast()->trigger();
    EXPECT_FALSE(root->networkFiles().contains(place));

    QMenu plain;
    EXPECT_FALSE(MivItemMenuEntries::append(&plain, root, &context));
    EXPECT_FALSE(MivItemMenuEntries::append(&plain, nullptr, &context));
    EXPECT_TRUE(plain.isEmpty());
}

} // namespace
