/*
 * Checks the saved state of one side: visit history, favourites, tab records and the controller
 * link. The history tests go through a loaded MivContext, because the length limit and the
 * common-history switch are set there, while the other tests use a bare MivContextEntry. Encoded
 * state is turned back by initWithCoder, in two tests after a trip through XML text, so what must
 * survive storage is compared as well. Tab stands in for a live tab and feeds saveItems.
 */
#include "SettingsTestSupport.h"

#include "app/settings/IMivSavedTab.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveReader.h"

namespace {

using mivtest::SettingsTest;

class MivContextEntryTest : public SettingsTest
{
protected:
    static QUrl url(const char* name) { return QUrl(QStringLiteral("file:///tmp/") + QString::fromLatin1(name)); }
    // Keeps the given order, which matters because QList equality compares position by position: a
    // history with the right members in the wrong order fails.
    static QList<QUrl> urls(std::initializer_list<const char*> names)
    {
        QList<QUrl> list;
        for (const char* name : names)
            list.append(url(name));
        return list;
    }
};

// A tab as the tab container will describe it.
class Tab : public IMivSavedTab
{
public:
    // The fields are public so that a test can set each answer before it hands the tab to
    // saveItems.
    bool isLocked = false;
    bool isSoftLocked = false;
    QString lock;
    QVariantMap lockData;
    QString context = QStringLiteral("LOCAL");
    // Without a value the tab reports that it has no panel profile, which differs from an empty
    // one.
    std::optional<QVariantMap> profile;
    // When false, the tab counts as never shown and its record comes from restored, not from its
    // live answers.
    bool loaded = true;
    std::optional<QVariantMap> restored;

    bool locked() const override { return isLocked; }
    bool softLocked() const override { return isSoftLocked; }
    QString lockContext() const override { return lock; }
    QVariantMap lockContextData() const override { return lockData; }
    MivFileDataPtr folder() const override { return nullptr; }
    QString tabContext() const override { return context; }
    std::optional<QVariantMap> panelProfile() const override { return profile; }
    bool stateLoaded() const override { return loaded; }
    std::optional<QVariantMap> stateData() const override { return restored; }
};

TEST_F(MivContextEntryTest, HistoryMovesRevisitsToTheEndAndKeepsItsLimit)
{
    auto context = MivContext::create();
    // Switched off so that visits on the left stay there; the check that the right side is still
    // empty depends on it.
    context->setCommonHistory(false);
    context->setMaxHistoryEntries(3);
    MivContext::load(context);
    MivContextEntry& entry = *context->left();

    // The second A is a revisit: the older A is taken out and A goes to the end, giving B, A
    // instead of A, B, A.
    for (const char* name : {"A", "B", "A"})
        entry.updateHistoryForURL(url(name));
    EXPECT_EQ(entry.history(), urls({"B", "A"}));
    // C fills the list to its limit of three as B, A, C. D would make four, so the oldest entry,
    // B, falls out.
    for (const char* name : {"C", "D"})
        entry.updateHistoryForURL(url(name));
    EXPECT_EQ(entry.history(), urls({"A", "C", "D"}));
    // A revisit leaves the count at three, so nothing is dropped and only the order changes.
    entry.updateHistoryForURL(url("C"));
    EXPECT_EQ(entry.history(), urls({"A", "D", "C"}));
    EXPECT_TRUE(context->right()->history().isEmpty());

    // A lowered limit drops one entry a visit.
    context->setMaxHistoryEntries(1);
    // E makes four entries and one drop leaves three, still above the new limit of one. The list
    // shrinks no further in this visit.
    entry.updateHistoryForURL(url("E"));
    EXPECT_EQ(entry.history(), urls({"D", "C", "E"}));
}

TEST_F(MivContextEntryTest, CommonHistoryGivesBothSidesTheirOwnList)
{
    auto context = MivContext::create();
    // The switch is left untouched here, so this also pins that a fresh context shares visits
    // between the sides.
    MivContext::load(context);
    context->left()->updateHistoryForURL(url("A"));
    context->left()->updateHistoryForURL(url("B"));
    EXPECT_EQ(context->right()->history(), urls({"A", "B"}));
    // history() hands out a list that can be changed in place. Appending here bypasses
    // updateHistoryForURL, so C must not reach the left side: visits are shared, the list is not.
    context->right()->history().append(url("C"));
    EXPECT_EQ(context->left()->history(), urls({"A", "B"}));
}

TEST_F(MivContextEntryTest, FavouritesCompareByUrlOrSavedPath)
{
    MivFavsEntryData local;
    local.setUrl(url("x"));
    MivFavsEntryData sameLocal;
    sameLocal.setUrl(url("x"));
    // The label takes no part in equality, so renaming a favourite does not make it a different
    // one.
    sameLocal.setLabel(QStringLiteral("other title"));
    EXPECT_EQ(local, sameLocal);
    MivFavsEntryData remote;
    remote.setFileContext({{QStringLiteral("path"), QStringLiteral("sftp://host/a")}});
    MivFavsEntryData sameRemote;
    // Only the path entry of the context counts; the additional root entry must not make the two
    // unequal.
    sameRemote.setFileContext({{QStringLiteral("path"), QStringLiteral("sftp://host/a")}, {QStringLiteral("root"), 1}});
    EXPECT_EQ(remote, sameRemote);
    EXPECT_FALSE(remote == local);
    MivFavsEntryData noPath;
    noPath.setFileContext({{QStringLiteral("root"), 1}});
    EXPECT_FALSE(noPath == noPath) << "a context without a path equals nothing";

    // Decoding drops whatever is no favourite.
    MivContextEntry entry;
    // Set only now, after the comparisons, so that the decoded favourite has a label and a path
    // key to check.
    remote.setLabel(QStringLiteral("remote"));
    remote.setPathKey(QStringLiteral("/a"));
    entry.favs() = {local, remote};
    plat::ArchivedObject archived = entry.encodeWithCoder();
    // Plants two foreign values behind the two favourites, a plain string and an object of another
    // class. Decoding must cut the four entries back to two without refusing the whole side.
    for (auto& [key, value] : archived.entries) {
        if (key == QLatin1String("favs")) {
            QVariantList list = value.toList();
            list.append(QStringLiteral("stranger"));
            list.append(QVariant::fromValue(plat::ArchivedObject{QStringLiteral("Other"), {}}));
            // toList() returned a copy, so the longer list has to be stored back or the strangers
            // would never reach the archive.
            value = list;
        }
    }
    const auto back = MivContextEntry::initWithCoder(
        *plat::ObjectArchive::fromXml(*plat::ObjectArchive::toXml(archived, nullptr), nullptr));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->favs().size(), 2);
    EXPECT_EQ(back->favs()[1].label(), QStringLiteral("remote"));
    EXPECT_EQ(back->favs()[1].pathKey(), QStringLiteral("/a"));
    EXPECT_EQ(back->favs()[1].fileContext(), remote.fileContext());
    EXPECT_EQ(back->favs()[0].url(), url("x"));
}

TEST_F(MivContextEntryTest, AbsentListsAreMadeOnFirstReadAndFavsAreAlwaysWritten)
{
    MivContextEntry entry;
    const plat::ObjectArchiveReader written(entry.encodeWithCoder());
    // Lists that were never made have no value in the archive, while favs is written as an empty
    // list.
    EXPECT_FALSE(written.decodeObject(QStringLiteral("items")).isValid());
    EXPECT_FALSE(written.decodeObject(QStringLiteral("history")).isValid());
    EXPECT_EQ(written.decodeObject(QStringLiteral("favs")), QVariant(QVariantList{}));
    QStringList keys;
    for (const auto& item : written.object().entries)
        keys.append(item.first);
    // Pins the order of the keys too. The items and history keys are present although they carry
    // no value.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("showHidden"), QStringLiteral("items"), QStringLiteral("favs"), QStringLiteral("history"),
                                 QStringLiteral("selectedIndex"), QStringLiteral("tabMode2"), QStringLiteral("driveMode"),
                                 QStringLiteral("pathbarHidden")}));
    const auto back = MivContextEntry::initWithCoder(written.object());
    // Has to come before the call to history(), since that read creates the list and hasHistory()
    // is true from then on.
    EXPECT_FALSE(back->hasHistory());
    EXPECT_TRUE(back->history().isEmpty());
    EXPECT_TRUE(back->hasHistory());
}

TEST_F(MivContextEntryTest, SavedTabsKeepLocksAndUnshownClones)
{
    auto locked = std::make_shared<Tab>();
    locked->isLocked = true;
    locked->profile = QVariantMap{{QStringLiteral("viewType"), 1}, {QStringLiteral("zoom"), 1.5}};

    auto lockedTo = std::make_shared<Tab>();
    lockedTo->isSoftLocked = true;
    lockedTo->lock = QStringLiteral("/srv");
    lockedTo->lockData = {{QStringLiteral("path"), QStringLiteral("/srv")}};

    // A clone restored at start-up and never shown keeps what it was restored
    // from; its lock keys are refreshed.
    auto clone = std::make_shared<Tab>();
    clone->loaded = false;
    clone->isLocked = true;
    // Both lock flags are stored as false although the tab is now locked, so the test can tell
    // refreshed keys from copied ones.
    clone->restored = QVariantMap{{QStringLiteral("path"), QStringLiteral("sftp://host/x")},
                                  {QStringLiteral("context"), QStringLiteral("NETWORK")},
                                  {QStringLiteral("locked"), false},
                                  {QStringLiteral("softLocked"), false}};

    MivContextEntry entry;
    // A leftover record that must vanish: saveItems replaces the list and does not add to it.
    entry.items().append(QVariantMap{{QStringLiteral("stale"), true}});
    entry.saveItems({locked, lockedTo, clone});
    const QList<QVariantMap>& items = entry.items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].value(QStringLiteral("locked")), QVariant(true));
    EXPECT_EQ(items[0].value(QStringLiteral("softLocked")), QVariant(false));
    // The tab has no lock context, so the key is left out and not written as an empty string.
    EXPECT_FALSE(items[0].contains(QStringLiteral("lockContext")));
    EXPECT_EQ(items[0].value(QStringLiteral("panelProfileData")).toMap().value(QStringLiteral("zoom")), QVariant(1.5));
    EXPECT_EQ(items[0].value(QStringLiteral("context")), QVariant(QStringLiteral("LOCAL")));
    EXPECT_EQ(items[1].value(QStringLiteral("lockContext")), QVariant(QStringLiteral("/srv")));
    EXPECT_EQ(items[1].value(QStringLiteral("lockContextData")).toMap(), lockedTo->lockData);
    // Only locked changes, from false to true. The context stays NETWORK although the tab itself
    // answers LOCAL, because an unshown tab keeps its restored data.
    QVariantMap expectedClone = *clone->restored;
    expectedClone.insert(QStringLiteral("locked"), true);
    EXPECT_EQ(items[2], expectedClone);

    // The whole side survives the archive.
    entry.setSelectedItem(2);
    entry.setTabMode(true);
    entry.setPathBarHidden(true);
    const auto back = MivContextEntry::initWithCoder(
        *plat::ObjectArchive::fromXml(*plat::ObjectArchive::toXml(entry.encodeWithCoder(), nullptr), nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items(), entry.items());
    EXPECT_EQ(back->selectedItem(), 2);
    EXPECT_TRUE(back->tabMode());
    EXPECT_FALSE(back->driveMode());
    EXPECT_TRUE(back->pathBarHidden());
    // A decoded side starts as not loaded.
    EXPECT_FALSE(back->loaded());
}

TEST_F(MivContextEntryTest, TheControllerClearsItselfWhenItsOwnerGoes)
{
    MivContextEntry entry;
    auto controller = std::make_shared<IMivContextEntryController>();
    entry.setController(controller);
    EXPECT_EQ(entry.controller(), controller);
    // Drops the last owner. The entry must not keep the controller alive, and must answer null
    // afterwards, not with a dangling pointer.
    controller.reset();
    EXPECT_EQ(entry.controller(), nullptr);
}

} // namespace
