#include "FileData/FactorySupport.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/NetworkPlaceSupport.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"
#include "support/CapturedLog.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

namespace {

using placetest::foundService;
using placetest::recordFor;

struct CountingWatcher : IMivFileWatcherContextDelegate
{
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>&) override { ++changes; }
    void refreshContextWithSelectionOf(const MivFileDataPtr&) override {}
    std::atomic<int> changes = 0;
};

class MivNetworkFileDataTest : public factorytest::FactoryTest
{
protected:
    std::shared_ptr<MivNetworkFileData> place(const QString& url, const QString& displayName = QString())
    {
        const MivServiceDataPtr record = recordFor(url);
        EXPECT_NE(record, nullptr) << url.toStdString();
        if (!displayName.isNull())
            record->setDisplayName(displayName);
        return record->createNetworkFileData();
    }

    placetest::TestRoots roots;
};

// The name a place shows is its composed label, or the user's own name with
// the label as tooltip; the password never shows.
TEST_F(MivNetworkFileDataTest, LabelsAndTooltips)
{
    struct Case
    {
        const char* url;
        const char* displayName;
        const char* name;
        const char* tooltip;
    };
    const Case cases[] = {
        {"ftp://tester@127.0.0.1:2121/pub", nullptr, "[FTP] 127.0.0.1:2121 [tester] (/pub)", ""},
        {"ftp://tester@127.0.0.1:2121/pub", "Work", "Work", "[FTP] 127.0.0.1:2121 [tester] (/pub)"},
        {"ftp://tester:s3cret@127.0.0.1:2121/pub/", nullptr, "[FTP] 127.0.0.1:2121 [tester] (/pub/)", ""},
        {"ftps://files.test/", nullptr, "[FTPS] files.test", ""},
        {"ftp://files.test", nullptr, "[FTP] files.test", ""},
        {"ftp://files.test/a%20b", nullptr, "[FTP] files.test (/a b)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto made =
            place(QString::fromLatin1(c.url), c.displayName ? QString::fromLatin1(c.displayName) : QString());
        EXPECT_EQ(made->name(), QString::fromLatin1(c.name));
        EXPECT_EQ(made->tooltip(), QString::fromLatin1(c.tooltip));
        EXPECT_EQ(made->type(), QStringLiteral("_%1._tcp").arg(QUrl(QString::fromLatin1(c.url)).scheme()));
        EXPECT_NE(made->root(), nullptr) << "an FTP place has its back-end's root";
        EXPECT_FALSE(made->description().contains(QLatin1String("s3cret")));
    }
}

// A found service is labelled by its instance name; once a user name was
// used for its server, the next place for it carries that user.
TEST_F(MivNetworkFileDataTest, TheLastUserOfAServerComesBack)
{
    const auto service =
        foundService(QStringLiteral("Files"), QStringLiteral("_ftp._tcp."), QStringLiteral("127.0.0.9"), 2121);
    const auto first = service->createNetworkFileData();
    EXPECT_EQ(first->name(), QStringLiteral("[FTP] Files"));
    ASSERT_NE(first->root(), nullptr);
    EXPECT_TRUE(first->root()->fileURL().userName().isEmpty());

    place(QStringLiteral("ftp://alice@127.0.0.9:2121/"));
    const auto again = service->createNetworkFileData();
    EXPECT_EQ(again->name(), QStringLiteral("[FTP] Files [alice]"));
    ASSERT_NE(again->root(), nullptr);
    EXPECT_EQ(again->root()->fileURL().userName(), QStringLiteral("alice"));
    EXPECT_EQ(provider->store.value(QStringLiteral("NET-ftp://127.0.0.9:2121/")), QStringLiteral("alice"));
}

// Only services the program opens are folders; the others are hidden items
// without a size, and opening one does nothing.
TEST_F(MivNetworkFileDataTest, ServicesTheProgramCannotOpen)
{
    const auto nfs =
        foundService(QStringLiteral("Exports"), QStringLiteral("_nfs._tcp."), QStringLiteral("127.0.0.9"), 2049)
            ->createNetworkFileData();
    EXPECT_FALSE(nfs->folder());
    EXPECT_TRUE(nfs->hidden());
    EXPECT_EQ(nfs->size(), -2);
    EXPECT_EQ(nfs->name(), QStringLiteral("Exports"));
    EXPECT_EQ(nfs->root(), nullptr);
    mivtest::TestThread([&] { EXPECT_TRUE(nfs->doOpen()); }).join();
    EXPECT_FALSE(nfs->opened());
    EXPECT_TRUE(gui->prompts.isEmpty());
    EXPECT_TRUE(presentedErrors().isEmpty());

    const auto ftp = place(QStringLiteral("ftp://files.test/a/b"));
    EXPECT_TRUE(ftp->folder());
    EXPECT_FALSE(ftp->hidden());
    EXPECT_EQ(ftp->size(), -99);
    EXPECT_EQ(ftp->extension(), QStringLiteral(""));
    EXPECT_EQ(ftp->nameForContext(), QStringLiteral("[FTP] files.test (_a_b)"));
    EXPECT_EQ(ftp->rootFile(), ftp->root());

    // Without a record: a closed, hidden place that answers neutrally.
    const auto empty = MivFileData::makeItem<MivNetworkFileData>();
    EXPECT_TRUE(empty->hidden());
    EXPECT_FALSE(empty->makeFolderAllowed());
    EXPECT_EQ(empty->makeFolderWithName(QStringLiteral("x"), nullptr), nullptr);
    EXPECT_TRUE(empty->realPath().isNull());
    EXPECT_EQ(empty->resolveVolumeInfo(), nullptr);
    EXPECT_TRUE(empty->pathKey().isNull());
    EXPECT_FALSE(empty->rename(QStringLiteral("x"), true, nullptr));
}

// Renaming sets the user's own name; the empty name takes it away and
// brings the composed label back. The parent's watchers are told each time.
TEST_F(MivNetworkFileDataTest, RenamingToTheEmptyNameAndBack)
{
    const auto root = roots.loaded();
    const auto watcher = std::make_shared<CountingWatcher>();
    root->addWatchedDelegate(watcher);
    const auto made = place(QStringLiteral("ftp://tester@127.0.0.1:2121/pub"));
    root->addNetworkFile(made);
    const QString label = QStringLiteral("[FTP] 127.0.0.1:2121 [tester] (/pub)");
    const int before = watcher->changes.load();

    struct Step
    {
        QString given;
        QString name;
        QString tooltip;
        QString editable;
    };
    const Step steps[] = {
        {QStringLiteral("Work"), QStringLiteral("Work"), label, QStringLiteral("Work")},
        {QStringLiteral(""), label, QString(), QStringLiteral("")},
        {QStringLiteral("Work/Backup"), QStringLiteral("Work/Backup"), label, QStringLiteral("Work/Backup")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.given.toStdString());
        EXPECT_TRUE(made->rename(step.given, true, nullptr));
        EXPECT_EQ(made->name(), step.name);
        EXPECT_EQ(made->tooltip(), step.tooltip);
        EXPECT_EQ(made->originalNameForRename(), step.editable);
    }
    EXPECT_TRUE(made->emptyFileNameAllowed());
    EXPECT_EQ(watcher->changes.load(), before + 3);
    root->removeNetworkFile(made);
}

// The archived form holds the record without its password; a place read
// back has its record, no root, and builds one when asked.
TEST_F(MivNetworkFileDataTest, ArchivedFormHoldsNoPassword)
{
    const auto made = place(QStringLiteral("ftp://tester:s3cret@127.0.0.1:2121/pub"), QStringLiteral("Work"));
    made->serviceData()->setDescriptor(
        std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("mode"), 2}}));
    plat::Error error;
    const auto xml = plat::ObjectArchive::toXml(made->archived(), &error);
    ASSERT_TRUE(xml) << error.description().toStdString();
    EXPECT_FALSE(xml->contains("s3cret"));
    EXPECT_TRUE(xml->contains("net_file_data"));

    const auto read = plat::ObjectArchive::fromXml(*xml, &error);
    ASSERT_TRUE(read);
    const auto back = MivNetworkFileData::initWithCoder(plat::ObjectArchiveReader(*read));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->root(), nullptr);
    EXPECT_TRUE(back->isEqual(made.get()));
    EXPECT_EQ(back->pathKey(), QStringLiteral("ftp://tester@127.0.0.1:2121/pub"));
    EXPECT_TRUE(back->serviceData()->password().isNull());
    EXPECT_EQ(back->serviceData()->displayName(), QStringLiteral("Work"));
    EXPECT_EQ(back->serviceData()->descriptor()->toMap(), (QVariantMap{{QStringLiteral("mode"), 2}}));
    back->updateServiceData(back->serviceData());
    EXPECT_NE(back->root(), nullptr);
    EXPECT_EQ(back->name(), QStringLiteral("Work"));
}

// Saved places come from a file another program may have written: what is
// not a usable place is dropped with a log line, the rest is read.
TEST_F(MivNetworkFileDataTest, SavedPlacesThatCannotBeUsedAreDropped)
{
    const auto archivedPlace = [](const std::function<void(plat::ObjectArchiveWriter&)>& fillRecord) {
        plat::ObjectArchiveWriter record(QString::fromLatin1(MivServiceData::kArchiveClassName));
        fillRecord(record);
        plat::ObjectArchiveWriter coder(QString::fromLatin1(MivNetworkFileData::kArchiveClassName));
        coder.encodeObject(QString::fromLatin1(kMivNetFileDataKey), record.object());
        return QVariant::fromValue(coder.object());
    };
    const auto withURL = [&](const QVariant& url) {
        return archivedPlace(
            [url](plat::ObjectArchiveWriter& record) { record.encodeObject(QStringLiteral("net_service_url"), url); });
    };
    QUrl controlHost;
    controlHost.setScheme(QStringLiteral("ftp"));
    controlHost.setHost(QStringLiteral("evil\x01host"), QUrl::TolerantMode);

    const QVariantList stored{
        QVariant::fromValue(place(QStringLiteral("ftp://one.test/"))->archived()),
        withURL(QStringLiteral("ftp://text.test/")), // a text, not a URL
        withURL(QUrl(QStringLiteral("not a url at all"))),
        withURL(controlHost),
        withURL(QUrl(QStringLiteral("nfs://exports.test/"))), // no network service
        withURL(QUrl(QStringLiteral("ftp:///no-host"))),
        archivedPlace([](plat::ObjectArchiveWriter& record) {
            record.encodeObject(QStringLiteral("net_service_url"), QUrl(QStringLiteral("ftp://long.test/")));
            record.encodeObject(QStringLiteral("net_service_display_name"), QString(1024 * 1024, QLatin1Char('n')));
        }),
        archivedPlace([](plat::ObjectArchiveWriter& record) {
            record.encodeObject(QStringLiteral("net_service_url"), QUrl(QStringLiteral("ftp://typed.test/")));
            record.encodeInt64(QStringLiteral("net_service_display_name"), 7);
        }),
        archivedPlace([](plat::ObjectArchiveWriter& record) {
            record.encodeObject(QStringLiteral("net_service_url"), QUrl(QStringLiteral("ftp://options.test/")));
            record.encodeObject(QStringLiteral("net_service_desc"), QStringLiteral("mode=1"));
        }),
        QStringLiteral("a text"),
        QVariant::fromValue(plat::ObjectArchiveWriter(QStringLiteral("MivSomethingElse")).object()),
        QVariant::fromValue(place(QStringLiteral("ftp://two.test/"), QStringLiteral("Two"))->archived()),
    };
    mivtest::CapturedLog log;
    const auto places = MivNetworkRootData::placesFromSettings(stored);
    QStringList keys;
    for (const auto& kept : places)
        keys << kept->pathKey();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("ftp://one.test/"), QStringLiteral("ftp://two.test/")}));
    EXPECT_EQ(places.last()->serviceData()->displayName(), QStringLiteral("Two"));
    EXPECT_EQ(log.texts().filter(QStringLiteral("dropped")).size(), stored.size() - 2)
        << log.texts().join(u'\n').toStdString();

    EXPECT_TRUE(MivNetworkRootData::placesFromSettings(QStringLiteral("no list")).isEmpty());
}

// A saved record that still carries a password is read without it, whatever
// else its address holds.
TEST_F(MivNetworkFileDataTest, SavedPlacesAreReadWithoutAPassword)
{
    for (const char* address : {"ftp://tester:leaked@127.0.0.1:2121/pub", "ftp://tester:leaked@127.0.0.1:2121/secre`t",
                                "ftps://tester:leaked@host.test/a%20b"}) {
        SCOPED_TRACE(address);
        plat::ObjectArchiveWriter record(QString::fromLatin1(MivServiceData::kArchiveClassName));
        record.encodeObject(QStringLiteral("net_service_url"), QUrl(QString::fromLatin1(address)));
        plat::ObjectArchiveWriter coder(QString::fromLatin1(MivNetworkFileData::kArchiveClassName));
        coder.encodeObject(QString::fromLatin1(kMivNetFileDataKey), record.object());
        const auto places = MivNetworkRootData::placesFromSettings(QVariantList{QVariant::fromValue(coder.object())});
        ASSERT_EQ(places.size(), 1);
        EXPECT_TRUE(places.first()->serviceData()->password().isNull());
        EXPECT_FALSE(places.first()->serviceData()->toURL().toString().contains(QStringLiteral("leaked")));
        EXPECT_FALSE(places.first()->pathKey().contains(QStringLiteral("leaked")));
    }
}

TEST_F(MivNetworkFileDataTest, ContextMenuEntries)
{
    const auto made = place(QStringLiteral("ftp://files.test/"));
    MivMenuEntries menu;
    made->contextMenu(menu);
    QStringList titles;
    for (const MivMenuEntry& entry : menu) {
        titles << entry.title;
        EXPECT_TRUE(entry.action);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Connect as ..."), QStringLiteral("Modify Connection ..."),
                                   QStringLiteral("Remove")}));
}

// Opening waits for the server and the user: it is refused on the GUI
// thread and on the place's own queue, where it would wait for itself.
TEST_F(MivNetworkFileDataTest, OpeningIsRefusedWhereItWouldBlockOrWaitForItself)
{
    const auto made = place(QStringLiteral("ftp://files.test/"));
    bool answer = false;
    MivExec::runOnMainThread([&] { answer = made->doOpen(); });
    EXPECT_TRUE(answer);
    made->dispatchQueue()->runSynchronously([&] { answer = made->doOpen(); });
    EXPECT_TRUE(answer);
    std::promise<bool> queued;
    made->dispatchQueue()->async([&] { queued.set_value(made->doOpen()); });
    EXPECT_TRUE(queued.get_future().get());
    EXPECT_FALSE(made->opened());
    EXPECT_TRUE(gui->prompts.isEmpty());
}

} // namespace
