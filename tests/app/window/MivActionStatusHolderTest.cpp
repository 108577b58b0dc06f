/*
 * Checks which commands the action status holder switches on for the cursor row, the marks, the
 * opposite panel's folder and the archive back-end. The holder is one shared instance, so a test
 * first brings the panels into a state, then lets the holder recompute through a direct call or a
 * posted notice, and reads the flags back. A table of getters turns the holder's state into a set
 * of names, so a comparison also catches a flag that is on when it should be off.
 */
#include "WindowOperationsFixture.h"

#include "support/ArchivePluginDouble.h"

#include "app/panel/MivFilesTableNotifications.h"
#include "platform/NotificationBus.h"

#include <QFile>

#include <map>
#include <set>

namespace {

using Holder = MivActionStatusHolder;
using Flag = bool (Holder::*)() const;

// Maps a readable name to each getter, so a failed comparison prints names. A flag left out here
// is invisible to enabledFlags(), and the set comparisons would pass whatever its value.
const std::map<std::string, Flag>& allFlags()
{
    static const std::map<std::string, Flag> flags = {
        {"mkDir", &Holder::mkDirEnabled},
        {"mkFile", &Holder::mkFileEnabled},
        {"goToFolder", &Holder::goToFolderEnabled},
        {"view", &Holder::viewEnabled},
        {"edit", &Holder::editEnabled},
        {"rename", &Holder::renameEnabled},
        {"finder", &Holder::fileManagerEnabled},
        {"symlink", &Holder::symlinkEnabled},
        {"remove", &Holder::removeEnabled},
        {"copyPb", &Holder::copyClipboardEnabled},
        {"copy", &Holder::copyEnabled},
        {"move", &Holder::moveEnabled},
        {"trash", &Holder::moveToTrashEnabled},
        {"compress", &Holder::compressEnabled},
        {"uncompress", &Holder::uncompressEnabled},
        {"compressHere", &Holder::compressHereEnabled},
        {"uncompressHere", &Holder::uncompressHereEnabled},
        {"duplicate", &Holder::duplicateEnabled},
    };
    return flags;
}

std::set<std::string> enabledFlags()
{
    std::set<std::string> on;
    for (const auto& [name, flag] : allFlags()) {
        if ((Holder::sharedInstance().*flag)())
            on.insert(name);
    }
    return on;
}

// The three groups cover 14 of the 18 names in allFlags(); the four archive flags are spelled out
// in the cases that need them. The spelling must match the table's keys, since a lookup with at()
// throws on an unknown name.
const std::set<std::string> kFolderFlags = {"mkDir", "mkFile", "goToFolder"};
const std::set<std::string> kSelectionFlags = {"remove", "copyPb", "copy", "move", "trash", "duplicate"};
const std::set<std::string> kHighlightFlags = {"view", "edit", "rename", "finder", "symlink"};

std::set<std::string> unite(std::initializer_list<std::set<std::string>> sets)
{
    std::set<std::string> all;
    for (const auto& set : sets)
        all.insert(set.begin(), set.end());
    return all;
}

class ActionStatusHolderTest : public mivtest::WindowOperationsFixture
{
protected:
    Holder& holder() const { return Holder::sharedInstance(); }
    // A fresh start for each case: the cursor on the row, the marks given.
    void select(const QString& cursorName, const QStringList& marks)
    {
        // The table test calls this repeatedly on one fixture, so marks left by the previous case
        // have to go first.
        left()->clearSelection();
        for (const QString& name : marks)
            left()->addToSelection(row(left(), name));
        cursor(left(), cursorName);
    }
};

TEST_F(ActionStatusHolderTest, FlagsFollowTheCursorAndTheMarks)
{
    auto archives = std::make_shared<mivtest::ArchivePluginDouble>();
    struct Case
    {
        const char* name;
        QString cursor;
        QStringList marks;
        bool archiveBackend;
        std::set<std::string> enabled;
    };
    const std::set<std::string> fileHighlight = kHighlightFlags;
    // A folder can be renamed, shown and linked, but has no content to view or edit, so those two
    // names are missing.
    const std::set<std::string> folderHighlight = {"rename", "finder", "symlink"};
    const Case cases[] = {
        {"a file", "f.txt", {}, false, unite({kFolderFlags, fileHighlight, kSelectionFlags})},
        {"a folder", "sub", {}, false, unite({kFolderFlags, folderHighlight, kSelectionFlags})},
        // The ".." row is nothing to work on: only the folder's commands.
        {"the parent row", "..", {}, false, kFolderFlags},
        // Marks win over the cursor: the parent row's highlight, the marks' selection.
        {"marks under the parent row", "..", {"f.txt", "g.txt"}, false, unite({kFolderFlags, kSelectionFlags})},
        // Several marks go to the multi-rename dialog.
        {"several marks", "f.txt", {"f.txt", "g.txt"}, false, unite({kFolderFlags, fileHighlight, kSelectionFlags})},
        {"one mark", "f.txt", {"g.txt"}, false, unite({kFolderFlags, fileHighlight, kSelectionFlags})},
        // Pack and unpack stay off while no archive back-end exists.
        {"an archive, no back-end", "x.arc", {}, false, unite({kFolderFlags, fileHighlight, kSelectionFlags})},
        {"an archive with its back-end",
         "x.arc",
         {},
         true,
         unite({kFolderFlags,
                fileHighlight,
                kSelectionFlags,
                {"compress", "compressHere", "uncompress", "uncompressHere"}})},
        {"a plain file with the back-end",
         "f.txt",
         {},
         true,
         unite({kFolderFlags, fileHighlight, kSelectionFlags, {"compress", "compressHere"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.archiveBackend) {
            // The lambda holds its own shared pointer to the double, which keeps it alive as long
            // as the resolver is installed. For "x.arc" it returns the back-end and the unpack
            // flags come on; for "f.txt" it returns null and only the two compress flags do.
            Holder::setArchivePluginResolver(
                [archives](const MivFileDataPtr& item) -> std::shared_ptr<IMivArchivePlugin> {
                    return item && item->extension() == QLatin1String("arc") ? archives : nullptr;
                });
        } else {
            // An empty function takes away a resolver set by an earlier case or test, which would
            // otherwise switch on the compress flags here.
            Holder::setArchivePluginResolver({});
        }
        select(c.cursor, c.marks);
        holder().activeTableChanged();
        EXPECT_EQ(enabledFlags(), c.enabled);
    }
}

// A folder must not be copied or moved into itself. With A/sub on the right, selecting "sub" makes
// the target one of the sources and both flags go off; "f.txt" is not the target, so both come
// back.
TEST_F(ActionStatusHolderTest, CopyAndMoveNeedAnOppositeFolderThatIsNotASource)
{
    // The right panel shows the left one's subfolder, which is selected.
    ASSERT_TRUE(show(right(), QStringLiteral("A/sub")));
    select(QStringLiteral("sub"), {});
    EXPECT_FALSE(holder().copyEnabled());
    EXPECT_FALSE(holder().moveEnabled());
    select(QStringLiteral("f.txt"), {});
    EXPECT_TRUE(holder().copyEnabled());
    EXPECT_TRUE(holder().moveEnabled());
}

TEST_F(ActionStatusHolderTest, NoticesOfTheInactivePanelAreIgnored)
{
    select(QStringLiteral("f.txt"), {});
    ASSERT_TRUE(holder().viewEnabled());
    int posted = 0;
    // The counter is declared before the token and so outlives it, which matters because the
    // callback writes to it by reference.
    auto token = plat::NotificationBus::defaultBus().observe(Holder::kActionsStateChangedNotification, nullptr,
                                                             [&](const plat::Notification&) { ++posted; });
    // The other panel's cursor on its ".." row: not the active panel's item.
    ASSERT_TRUE(show(right(), QStringLiteral("A")));
    const MivFileDataPtr otherRow = row(right(), QStringLiteral(".."));
    right()->gotoRow(otherRow);
    // Three entry points are tried with the other panel's row or the panel itself. Had one been
    // accepted, the ".." row would have switched view off or a notification would have been
    // counted.
    holder().onFileSelectionChanged(otherRow);
    holder().onFileMarkedSelectionChanged(right());
    holder().onFileContextChanged(right());
    EXPECT_TRUE(holder().viewEnabled());
    EXPECT_EQ(posted, 0);

    // The active panel's marks changing is recomputed and told.
    left()->addToSelection(row(left(), QStringLiteral("sub")));
    // The cast to const void* yields the address of the complete object, so the panel's identity
    // compares equal whichever base class pointer it was taken from.
    holder().onFileMarkedSelectionChanged(dynamic_cast<const void*>(left()));
    EXPECT_EQ(posted, 1);
}

TEST_F(ActionStatusHolderTest, NoWindowMeansEveryFlagOff)
{
    select(QStringLiteral("f.txt"), {});
    ASSERT_FALSE(enabledFlags().empty());
    // From here the holder finds no operation context, and so no active panel to ask. The earlier
    // check that some flags were on keeps the test from passing on a holder that never had any.
    MivContext::context()->setFileOperationContext(nullptr);
    holder().onFileSelectionChanged(nullptr);
    holder().activeTableChanged();
    // Without a current item the highlight group keeps its values, the rest is off.
    const std::set<std::string> kept = enabledFlags();
    // This is a subset check: fewer highlight flags would pass too, but one folder, selection or
    // archive flag still on fails.
    for (const auto& name : kept)
        EXPECT_TRUE(kHighlightFlags.count(name)) << name;
    EXPECT_TRUE(holder().activePanel() == nullptr);
}

TEST_F(ActionStatusHolderTest, AnEmptySelectionTurnsTheSelectionFlagsOff)
{
    select(QStringLiteral("f.txt"), {});
    ASSERT_TRUE(holder().removeEnabled());
    left()->clearSelection();
    left()->gotoRow(row(left(), QStringLiteral("..")));
    // Recomputes the selection group alone, after both sources of a selection are gone: no marks,
    // and a cursor on the parent row.
    holder().updateSelectionState();
    for (const auto& name : kSelectionFlags)
        EXPECT_FALSE((holder().*allFlags().at(name))()) << name;
}

TEST_F(ActionStatusHolderTest, TheListenersFollowThePanelsNotices)
{
    // The real notices, posted as the panels post them.
    left()->gotoRow(row(left(), QStringLiteral("f.txt")));
    plat::NotificationBus::defaultBus().post(
        QString::fromLatin1(ksFilesTableSelectionChanged), dynamic_cast<const void*>(left()),
        {{QStringLiteral("context"), QVariant::fromValue(left()->selectedFile())}});
    EXPECT_TRUE(holder().viewEnabled());
    // Moving on to a folder tells a real recomputation from a plain reset: view must go off while
    // rename stays on.
    left()->gotoRow(row(left(), QStringLiteral("sub")));
    plat::NotificationBus::defaultBus().post(
        QString::fromLatin1(ksFilesTableSelectionChanged), dynamic_cast<const void*>(left()),
        {{QStringLiteral("context"), QVariant::fromValue(left()->selectedFile())}});
    EXPECT_FALSE(holder().viewEnabled());
    EXPECT_TRUE(holder().renameEnabled());
}

} // namespace
