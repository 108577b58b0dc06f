/*
 * Checks how a remote location is saved to a map, restored from one and moved below another root.
 * Saving writes the path, and depending on the context also the root and its connection settings,
 * with or without the password. Restoring resolves the root first, connects it if its kind demands
 * that, and then builds the item below it. Moving takes the part of a path below a root or
 * reference and walks it one child at a time. The "sftp:" plug-in supplies the items, and the GUI
 * fake answers from a queue that has to be filled before the call.
 */
#include "FactorySupport.h"

#include "FileData/MivFileDataDescriptor.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace factorytest;

namespace {

// Server items come from a plug-in claiming "sftp:" keys, standing for a
// back-end whose items are folders that make their children from the URL.
class MivFileDataLocationsTest : public FactoryTest
{
protected:
    // The member initializer of plugin runs before this body, although it is written further down,
    // so the provider gets a real plug-in and not null.
    MivFileDataLocationsTest() { provider->pluginsValue = {plugin}; }

    static QString key(const MivFileDataPtr& item) { return urlText(item); }
    // Turns the entry into one text with nested maps included, so a single search covers the
    // connection settings too and a failure can print the whole entry.
    static QString flat(const QVariantMap& entry)
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact));
    }

    // Kept as a member so a test can change how the plug-in answers after the provider has been
    // given it.
    std::shared_ptr<FakeKeyPlugin> plugin = std::make_shared<FakeKeyPlugin>(QStringLiteral("sftp:"));
    // Two values of different types, so a comparison after saving or restoring can tell a real
    // copy from an empty map.
    const QVariantMap connection{{QStringLiteral("encoding"), 4}, {QStringLiteral("passive"), true}};
};

TEST_F(MivFileDataLocationsTest, NetworkTabSavedWithoutThePassword)
{
    const MivFileDataPtr item = MivFileDataManager::makeInstanceForString(QStringLiteral("sftp://u:pw@h/base/a/b"), false);
    ASSERT_NE(item, nullptr);
    const auto top = std::dynamic_pointer_cast<MivRemoteFileData>(MivFileDataManager::savingRootForData(item));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(key(top), QStringLiteral("sftp://u:pw@h/"));
    // The settings go on the server's top item, three levels above the item that is saved. The
    // entry can only get its remote-desc by going up to that root.
    top->setDescriptor(std::make_shared<MivConnectionDescriptor>(connection));

    const QVariantMap entry = MivFileDataManager::remoteDataDescriptorFor(item, false, QStringLiteral("NETWORK"));
    EXPECT_EQ(entry, (QVariantMap{{QStringLiteral("path"), QStringLiteral("sftp://u@h/base/a/b")},
                                  {QStringLiteral("context"), QStringLiteral("NETWORK")},
                                  {QStringLiteral("root"), QStringLiteral("sftp://u@h/")},
                                  {QStringLiteral("remote-desc"), connection}}));
    // No key or other value of the entry contains "pw", so a hit here could only be the password.
    EXPECT_FALSE(flat(entry).contains(QStringLiteral("pw")));

    const QVariantMap withPassword = MivFileDataManager::remoteDataDescriptorFor(item, true, QStringLiteral("NETWORK"));
    EXPECT_EQ(withPassword.value(QStringLiteral("path")), QStringLiteral("sftp://u:pw@h/base/a/b"));
    EXPECT_EQ(withPassword.value(QStringLiteral("root")), QStringLiteral("sftp://u:pw@h/"));

    // Other contexts save the path and the context only; no context, the path only.
    EXPECT_EQ(MivFileDataManager::remoteDataDescriptorFor(item, false, QStringLiteral("left")),
              (QVariantMap{{QStringLiteral("path"), QStringLiteral("sftp://u@h/base/a/b")},
                           {QStringLiteral("context"), QStringLiteral("left")}}));
    EXPECT_EQ(MivFileDataManager::remoteDataDescriptorFor(item, false, QString()),
              (QVariantMap{{QStringLiteral("path"), QStringLiteral("sftp://u@h/base/a/b")}}));
    // Without an item there is no path, and even NETWORK then adds neither root nor settings. The
    // context is still written.
    EXPECT_EQ(MivFileDataManager::remoteDataDescriptorFor(nullptr, false, QStringLiteral("NETWORK")),
              (QVariantMap{{QStringLiteral("context"), QStringLiteral("NETWORK")}}));

    // The caller's own keys stay.
    QVariantMap side{{QStringLiteral("locked"), true}};
    // The map is added to, not replaced: the caller's key and the path make two, as an empty
    // context adds no key.
    MivFileDataManager::updateRemoteDataDescriptor(side, item, false, QString());
    EXPECT_EQ(side.value(QStringLiteral("locked")), true);
    EXPECT_EQ(side.size(), 2);
}

TEST_F(MivFileDataLocationsTest, NoRootKeyForTheNetworkRootItself)
{
    auto place = std::make_shared<itemtest::TreeFolder>();
    place->setName(QStringLiteral("somewhere"));
    // The folder hangs directly below the network root, so no server item lies between them that
    // could give a root or settings to save.
    place->setParent(MivNetworkRootData::sharedInstance());
    const QVariantMap entry = MivFileDataManager::remoteDataDescriptorFor(place, false, QStringLiteral("NETWORK"));
    EXPECT_FALSE(entry.contains(QStringLiteral("root"))) << flat(entry).toStdString();
    EXPECT_FALSE(entry.contains(QStringLiteral("remote-desc")));
}

TEST_F(MivFileDataLocationsTest, RestoredWithThePassword)
{
    const QVariantMap entry{{QStringLiteral("path"), QStringLiteral("sftp://u:s3cret@h/base/a%20b/c")},
                            {QStringLiteral("context"), QStringLiteral("NETWORK")},
                            {QStringLiteral("root"), QStringLiteral("sftp://u:s3cret@h/")},
                            {QStringLiteral("remote-desc"), connection}};
    const auto descriptor = MivFileDataManager::fileDataDescriptorForEntry(entry);
    const auto root = std::dynamic_pointer_cast<MivRemoteFileData>(descriptor->root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(key(root), QStringLiteral("sftp://u:s3cret@h/"));
    ASSERT_NE(root->descriptor(), nullptr);
    // The saved settings come back on the root, not on the item, and toMap() returns them
    // unchanged.
    EXPECT_EQ(root->descriptor()->toMap(), connection);
    ASSERT_NE(descriptor->data(), nullptr);
    // The escape comes through the restore as it was: a%20b is neither decoded to a space nor
    // escaped twice to a%2520b.
    EXPECT_EQ(key(descriptor->data()), QStringLiteral("sftp://u:s3cret@h/base/a%20b/c"));
    EXPECT_TRUE(gui->prompts.isEmpty()) << "this kind connects when it is opened, not now";
}

TEST_F(MivFileDataLocationsTest, RestoredWithoutThePasswordAsksForItWhenTheKindConnectsAtOnce)
{
    // Has to be set before the entry is restored, because the back-ends are made during that call.
    // With clientRequired the root connects at once and so needs the password the entry lacks.
    plugin->configure = [](FakeBackend& backend) { backend.clientRequired = true; };
    const QVariantMap entry{{QStringLiteral("path"), QStringLiteral("sftp://u@h/base/x")},
                            {QStringLiteral("root"), QStringLiteral("sftp://u@h/")},
                            {QStringLiteral("remote-desc"), connection}};

    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("s3cret"), false});
    const auto descriptor = MivFileDataManager::fileDataDescriptorForEntry(entry);
    ASSERT_NE(descriptor->root(), nullptr);
    // One prompt serves both items. Only the root logs in, and the path is then built below it, so
    // the child's URL carries s3cret although the saved path had no password.
    ASSERT_EQ(gui->prompts.size(), 1);
    EXPECT_EQ(gui->prompts.first().realm, QStringLiteral("sftp://h/"));
    EXPECT_EQ(key(descriptor->root()), QStringLiteral("sftp://u:s3cret@h/"));
    ASSERT_NE(descriptor->data(), nullptr);
    EXPECT_EQ(key(descriptor->data()), QStringLiteral("sftp://u:s3cret@h/base/x")) << "made below the connected root";

    // Cancelled: the share cannot be reached, so nothing is restored.
    gui->answers.push_back({{}, {}, false, true});
    // The fourth value of the queued answer marks a cancel. The log-in from the first restore does
    // not carry over, even though that descriptor still holds its connected root.
    const auto cancelled = MivFileDataManager::fileDataDescriptorForEntry(entry);
    EXPECT_EQ(cancelled->root(), nullptr);
    EXPECT_EQ(cancelled->data(), nullptr);
}

TEST_F(MivFileDataLocationsTest, RootsThatDoNotResolve)
{
    plugin->answerNull = true;
    // With no root item there is nothing to build the path on, so data is null as well and the
    // path is not tried on its own.
    const auto none = MivFileDataManager::fileDataDescriptorForEntry(
        {{QStringLiteral("path"), QStringLiteral("sftp://h/x")}, {QStringLiteral("root"), QStringLiteral("sftp://h/")}});
    EXPECT_EQ(none->root(), nullptr);
    EXPECT_EQ(none->data(), nullptr);

    const auto empty = MivFileDataManager::fileDataDescriptorForEntry({});
    // Even an empty entry yields a descriptor object. Its root is null, so that is what a caller
    // has to test, not the descriptor.
    EXPECT_EQ(empty->root(), nullptr);
    EXPECT_EQ(MivFileDataManager::rootDataForEntry({}), nullptr);

    // Roots by name, whatever the root key says.
    EXPECT_EQ(MivFileDataManager::rootDataForEntry({{QStringLiteral("path"), QStringLiteral("NETWORK")},
                                                    {QStringLiteral("root"), QStringLiteral("sftp://h/")}}),
              MivNetworkRootData::sharedInstance());
    // The name is the whole path, so nothing is left to build below the root and data stays null.
    const auto bonjour = MivFileDataManager::fileDataDescriptorForEntry({{QStringLiteral("path"), QStringLiteral("BONJOUR")}});
    EXPECT_EQ(bonjour->root(), MivDnsSdData::sharedInstance());
    EXPECT_EQ(bonjour->data(), nullptr);
}

TEST_F(MivFileDataLocationsTest, RebasingSavedPaths)
{
    const MivFileDataPtr root = MivFileDataManager::makeInstanceForString(QStringLiteral("sftp://h/base"), false);
    ASSERT_NE(root, nullptr);
    struct Case
    {
        const char* pathKey;
        const char* expected; // null: no item
    };
    // A result is the key of a child made from the root, so it has the root's form: u:pw@ in the
    // second row is gone. In the row with two %2E%2E, the parts below the root are a, .., .. and
    // etc once decoded; a is made, the first .. ends the walk, and a is the answer. Likewise a%2Fb
    // decodes to one name with a slash in it, so that walk never leaves the root.
    const Case cases[] = {
        {"sftp://h/base/x/y", "sftp://h/base/x/y"},
        {"sftp://u:pw@h/base/x", "sftp://h/base/x"},       // credentials are not part of the comparison
        {"sftp://h/base//x///y/", "sftp://h/base/x/y"},     // empty components are skipped
        {"sftp://h/base/a%20b", "sftp://h/base/a%20b"},     // escapes removed, then escaped again by the child's URL
        {"sftp://h/other/x", nullptr},                      // outside the root
        {"sftp://h/basement/x", nullptr},                   // a sibling that only starts like it
        {"sftp://h/base", nullptr},                         // the root itself: nothing relative
        // Components that name no single child end the walk where it is.
        {"sftp://h/base/../etc", "sftp://h/base"},
        {"sftp://h/base/a/%2E%2E/%2E%2E/etc", "sftp://h/base/a"},
        {"sftp://h/base/a%2Fb/c", "sftp://h/base"},
        {"sftp://h/base/a/%00/c", "sftp://h/base/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathKey);
        const MivFileDataPtr moved = MivFileDataManager::moveData(root, QString::fromUtf8(c.pathKey));
        // Null and an early stop mean different things. Null says the path does not lie below the
        // root; a walk that stops early answers the last item it reached, which may be the root.
        if (!c.expected) {
            EXPECT_EQ(moved, nullptr);
            continue;
        }
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(key(moved), QString::fromUtf8(c.expected));
    }

    // Against a reference: outside or equal answers the root.
    EXPECT_EQ(MivFileDataManager::moveData(root, QStringLiteral("sftp://h/other"), QStringLiteral("sftp://h/base")), root);
    EXPECT_EQ(MivFileDataManager::moveData(root, QStringLiteral("sftp://h/base"), QStringLiteral("sftp://h/base")), root);
    EXPECT_EQ(MivFileDataManager::moveData(root, QStringLiteral("sftp://h/base/x"), QString()), root) << "no reference";
    EXPECT_EQ(MivFileDataManager::moveData(nullptr, QStringLiteral("sftp://h/base/x")), nullptr);
    // An empty base gives an empty relative path, even for a text that already looks relative.
    EXPECT_EQ(MivFileDataManager::resolvedRelativePathFrom(QString(), QStringLiteral("x")), QString());

    // A root item rebases against its root file's key.
    auto stand = std::make_shared<FakeRootItem>();
    stand->file = root;
    const MivFileDataPtr viaRoot = MivFileDataManager::moveData(stand, QStringLiteral("sftp://h/base/q"));
    EXPECT_EQ(viaRoot, stand) << "below the root file's key; the stand-in makes no children, so the walk ends at it";
    // Without a file there is no key to compare with, and the answer is the item passed in, not
    // the null that a path outside a known key gets.
    stand->file = nullptr;
    EXPECT_EQ(MivFileDataManager::moveData(stand, QStringLiteral("sftp://h/base/q")), stand) << "no reference key";
}

TEST_F(MivFileDataLocationsTest, BuildingStopsAtAChildThatCannotBeMade)
{
    auto base = std::make_shared<itemtest::TreeFolder>();
    // The walk ends at "a" and answers the last item reached, here the base itself. A caller that
    // needs the full path must therefore compare the result, as a non-null answer does not mean
    // that it was built.
    EXPECT_EQ(MivFileDataManager::buildPathComponents({QStringLiteral("a"), QStringLiteral("b")}, base), base);
    EXPECT_EQ(MivFileDataManager::buildPathComponents({}, base), base);
    EXPECT_EQ(MivFileDataManager::buildPathComponents({QStringLiteral("a")}, nullptr), nullptr);
}

} // namespace
