/*
 * Checks how the DNS-SD manager turns discovery reports into a table of service records and when
 * it tells the rest of the program. In the fixture tests a scripted discovery stands in for the
 * network and a manual timer source for the clock, so a test decides each report and each passing
 * second. Control runs from start() to a search for service types, from a reported type to a
 * search for its services, and from a reported service to a table record and, for some types, a
 * resolve. The manager works asynchronously, so a test makes its reports, calls settle(), and only
 * then looks at the table, the open searches and resolves, or the notification count. The later
 * tests need no fixture: they cover type descriptions, TXT record parsing, and a start with no
 * Avahi daemon to talk to.
 */
#include "FileData/NetFileData/MivDnsSdManager.h"
#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivAvahiServiceDiscovery.h"
#include "FileData/NetFileData/MivNetServiceTXT.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "NetworkPlaceSupport.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "support/CapturedLog.h"
#include "support/ManualTimerSource.h"
#include "support/QtPrinters.h"
#include "support/RerunAsNobody.h"
#include "support/ScriptedServiceDiscovery.h"
#include "support/TestEnvironment.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <future>
#include <memory>

using mivtest::ScriptedServiceDiscovery;

namespace {

const QString kTypes = QString::fromLatin1(IMivServiceDiscovery::kServiceTypesQuery);

QByteArray txt(const QList<QByteArray>& entries) { return MivNetServiceTXT::dataFromTXTRecordEntries(entries); }

// Builds one address as a record's addresses() lists it. The type is 2 for an IPv4 address and 30
// for an IPv6 one; 30 is written out in the tests because the platform's own AF_INET6 differs,
// being 10 on Linux.
QVariantMap entry(const QString& ip, int port, int type)
{
    return {{QStringLiteral("ip"), ip}, {QStringLiteral("port"), port}, {QStringLiteral("type"), type}};
}

class DnsSdManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager gets a plain pointer to timers, which is declared before it, so the fixture
        // drops its manager before the timer source is destroyed.
        manager = MivDnsSdManager::create(discovery, &timers);
        token = plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksDnsSdChangedNotification),
                                                            manager.get(), [this](const plat::Notification&) {
                                                                // The thread is recorded here and checked at the end
                                                                // of a test, since this callback may run outside the
                                                                // test body. Both results are atomic because the
                                                                // fault being looked for is a call on another
                                                                // thread.
                                                                if (!MivExec::isMainThread())
                                                                    offMainThread = true;
                                                                ++notifications;
                                                            });
    }

    // Until the manager has handled every report made so far and the
    // notifications they posted have arrived.
    void settle()
    {
        // The order matters: handling the reports is what posts notifications, so the empty
        // main-thread call has to be queued behind them. The other way round, a notification
        // posted during the flush could arrive after the test has read the count.
        manager->flush();
        MivExec::runOnMainThread([] {});
    }

    // The table is a QMap, so keys come out sorted, not in the order the services were found. A
    // key is the name, a dot, and the type with a trailing dot: "Files" under "_smb._tcp" gives
    // "Files._smb._tcp.".
    QStringList keys() const { return manager->services().keys(); }

    // Brings the manager to the point where it searches for services of the given types. An ASSERT
    // failing in here leaves only this helper, not the test that called it.
    void startWithTypes(const QStringList& types)
    {
        manager->start();
        // The type search has to be open before types can be reported to it.
        settle();
        // Each type but the last is reported with "more coming" set. The comparison is by value,
        // so a type equal to the last one also ends the burst.
        for (const QString& type : types)
            ASSERT_TRUE(discovery->reportType(type, type != types.last()));
        settle();
    }

    // Time stands still until a test calls advance().
    mivtest::ManualTimerSource timers;
    std::shared_ptr<ScriptedServiceDiscovery> discovery = std::make_shared<ScriptedServiceDiscovery>();
    std::shared_ptr<MivDnsSdManager> manager;
    plat::NotificationToken token;
    std::atomic<int> notifications = 0;
    std::atomic<bool> offMainThread = false;
};

TEST_F(DnsSdManager, FindsEveryTypeAndResolvesOnlyWhatTheProgramOpens)
{
    manager->start();
    settle();
    EXPECT_EQ(discovery->searches(), QStringList{kTypes});

    // The last argument says that more reports follow at once; left out, it is false and the
    // report ends the burst.
    ASSERT_TRUE(discovery->reportType(QStringLiteral("_smb._tcp"), true));
    ASSERT_TRUE(discovery->reportType(QStringLiteral("_nfs._tcp")));
    settle();
    EXPECT_EQ(discovery->searches(), (QStringList{kTypes, "_smb._tcp", "_nfs._tcp"}));
    EXPECT_EQ(notifications, 0) << "types alone change no table";

    ASSERT_TRUE(discovery->reportService(QStringLiteral("Files"), QStringLiteral("_smb._tcp"), true));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Exports"), QStringLiteral("_nfs._tcp")));
    settle();
    EXPECT_EQ(keys(), (QStringList{"Exports._nfs._tcp.", "Files._smb._tcp."}));
    // Exports is in the table but gets no resolve, so being listed and being resolved are separate
    // decisions.
    EXPECT_EQ(discovery->resolves(), QStringList{"Files._smb._tcp."});
    // Two services were found but only the second report ended the burst, hence one notification
    // and not two.
    EXPECT_EQ(notifications, 1);

    // Every address in the order learnt, IPv6 numbered 30; a socket address
    // of another family is no address entry.
    sockaddr_un local{};
    // This address goes between the two IP addresses below, so three go in and two must come out,
    // with their order kept.
    local.sun_family = AF_UNIX;
    const QByteArray other(reinterpret_cast<const char*>(&local), sizeof local);
    ASSERT_TRUE(discovery->reportResolved(
        QStringLiteral("Files"), QStringLiteral("_smb._tcp"),
        {ScriptedServiceDiscovery::ipv4("192.0.2.10", 445), other, ScriptedServiceDiscovery::ipv6("2001:db8::10", 445)},
        txt({"path=/share", "read-only"})));
    settle();
    const QMap<QString, MivServiceDataPtr> table = manager->services();
    const MivServiceDataPtr files = table.value(QStringLiteral("Files._smb._tcp."));
    ASSERT_TRUE(files);
    EXPECT_EQ(files->name(), QStringLiteral("Files"));
    EXPECT_EQ(files->type(), QStringLiteral("_smb._tcp."));
    EXPECT_EQ(files->addresses(), (QVariantList{entry(QStringLiteral("192.0.2.10"), 445, 2),
                                                entry(QStringLiteral("2001:db8::10"), 445, 30)}));
    ASSERT_TRUE(files->descriptor());
    // The hyphen in "read-only" becomes an underscore, and a key without a value maps to an empty
    // string.
    EXPECT_EQ(files->descriptor()->toMap(), (QVariantMap{{QStringLiteral("path"), QStringLiteral("/share")},
                                                         {QStringLiteral("read_only"), QStringLiteral("")}}));
    // The URL is built from the first address and its port; the "path" option does not appear in
    // it.
    EXPECT_EQ(files->toURL(), QUrl(QStringLiteral("smb://192.0.2.10:445")));

    const MivServiceDataPtr exports = table.value(QStringLiteral("Exports._nfs._tcp."));
    ASSERT_TRUE(exports);
    EXPECT_TRUE(exports->addresses().isEmpty());
    // Without an address there is nothing to build a URL from, so callers must expect an invalid
    // one for a service that is listed but not resolved.
    EXPECT_FALSE(exports->toURL().isValid());
    EXPECT_EQ(notifications, 1) << "a resolve posts nothing";

    // A later TXT record replaces the options.
    ASSERT_TRUE(discovery->reportTXTRecord(QStringLiteral("Files"), QStringLiteral("_smb._tcp"), txt({"path=/other"})));
    settle();
    // The record was fetched before this report, so it is updated in place and holders of the
    // pointer see the change. The options are replaced as a whole, not merged: "read_only" is
    // gone.
    EXPECT_EQ(files->descriptor()->toMap(), (QVariantMap{{QStringLiteral("path"), QStringLiteral("/other")}}));
    EXPECT_FALSE(offMainThread);
}

// The manager that browses is the table the local-network root lists: an SMB
// service as a place, an NFS one only with hidden items; the same manager
// describes the places' service types.
TEST_F(DnsSdManager, TheDnsSdRootListsTheStartedManagersTable)
{
    startWithTypes({QStringLiteral("_smb._tcp"), QStringLiteral("_nfs._tcp")});
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Files"), QStringLiteral("_smb._tcp"), true));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Exports"), QStringLiteral("_nfs._tcp")));
    settle();
    ASSERT_TRUE(discovery->reportResolved(QStringLiteral("Files"), QStringLiteral("_smb._tcp"),
                                          {ScriptedServiceDiscovery::ipv4("192.0.2.10", 445)}, txt({})));
    settle();

    // The test never hands its manager to the root; the root finds it through the registered
    // service table.
    const auto root = MivDnsSdData::sharedInstance();
    EXPECT_EQ(placetest::names(placetest::listing(*root)), QStringList{QStringLiteral("[SMB] Files")});
    EXPECT_EQ(placetest::names(placetest::listing(*root, true)),
              (QStringList{QStringLiteral("Exports"), QStringLiteral("[SMB] Files")}));

    MivServiceData record;
    record.setService(MivNetService{QStringLiteral("local."), QStringLiteral("_smb._tcp."), QStringLiteral("X"), {}, {}});
    record.setType(QStringLiteral("_smb._tcp."));
    // Goes through the registered table and not through the fixture's pointer, which shows that
    // both lead to the same manager.
    IMivDnsSdServiceTable::table()->updateDescription(record);
    EXPECT_EQ(record.typeDescription(), QStringLiteral("Server Message Block over TCP/IP"));

    // A manager that is gone leaves an empty table, not a dangling one.
    manager.reset();
    EXPECT_TRUE(placetest::listing(*root, true).isEmpty());
    // The registration is shared by the whole process, so it is cleared here and does not carry
    // over into later tests.
    IMivDnsSdServiceTable::registerTable(nullptr);
}

TEST_F(DnsSdManager, OneNameUnderTwoTypesIsTwoRecords)
{
    startWithTypes({QStringLiteral("_smb._tcp"), QStringLiteral("_afpovertcp._tcp")});
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Studio"), QStringLiteral("_smb._tcp"), true));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Studio"), QStringLiteral("_afpovertcp._tcp")));
    settle();
    EXPECT_EQ(keys(), (QStringList{"Studio._afpovertcp._tcp.", "Studio._smb._tcp."}));
    // Resolves are listed in the order they were started, unlike the sorted keys above, so SMB
    // comes first here.
    EXPECT_EQ(discovery->resolves(), (QStringList{"Studio._smb._tcp.", "Studio._afpovertcp._tcp."}));

    // Found again: the record is replaced and resolved anew.
    const MivServiceDataPtr first = manager->services().value(QStringLiteral("Studio._smb._tcp."));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Studio"), QStringLiteral("_smb._tcp")));
    settle();
    EXPECT_NE(manager->services().value(QStringLiteral("Studio._smb._tcp.")), first);
    // The old SMB resolve is dropped and a new one started, which moves it behind the AFP one.
    // There is still one resolve per record.
    EXPECT_EQ(discovery->resolves(), (QStringList{"Studio._afpovertcp._tcp.", "Studio._smb._tcp."}));
}

TEST_F(DnsSdManager, ABurstOfReportsPostsOneNotification)
{
    startWithTypes({QStringLiteral("_http._tcp")});
    // Reports 0 to 8 say that more follow and report 9 does not, so all ten form one burst.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(discovery->reportService(QStringLiteral("Site %1").arg(i), QStringLiteral("_http._tcp"), i < 9));
    settle();
    EXPECT_EQ(keys().size(), 10);
    EXPECT_EQ(notifications, 1);

    // The fourth argument marks a removal. The two removals form a second burst, leaving 10 - 2 =
    // 8 records and raising the count from 1 to 2.
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Site 3"), QStringLiteral("_http._tcp"), true, true));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Site 4"), QStringLiteral("_http._tcp"), false, true));
    settle();
    EXPECT_EQ(keys().size(), 8);
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(offMainThread);
}

TEST_F(DnsSdManager, WhileTheGuiThreadIsBusyAFloodGivesItOneNotification)
{
    startWithTypes({QStringLiteral("_ssh._tcp")});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the main thread occupied until release is set. The wait has a limit, so a test that
    // stops early fails instead of hanging; the shared future is captured by value and so stays
    // valid in that case too.
    MivExec::runAsyncOnMainThread([released] {
        EXPECT_EQ(released.wait_for(mivtest::TestThread::kDefaultLimit), std::future_status::ready);
    });
    // Each round finds a service and removes it again, over the seven names "Host 0" to "Host 6",
    // so the table must end empty. None of the 4000 reports says that more follow, so each one
    // ends a burst of its own and could ask for a notification.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(discovery->reportService(QStringLiteral("Host %1").arg(i % 7), QStringLiteral("_ssh._tcp")));
        ASSERT_TRUE(
            discovery->reportService(QStringLiteral("Host %1").arg(i % 7), QStringLiteral("_ssh._tcp"), false, true));
    }
    // Only flush() is used here, because settle() would also have to get past the function that is
    // holding the main thread. All reports are thus handled before any notification can be
    // delivered.
    manager->flush();
    release.set_value();
    settle();
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_TRUE(discovery->resolves().isEmpty()) << "every resolve went with its service";
    // While one notification waits for the main thread, further bursts add no second one.
    EXPECT_EQ(notifications, 1);
}

TEST_F(DnsSdManager, EveryTenMinutesTheTableEmptiesAndRefillsWithoutANotification)
{
    startWithTypes({QStringLiteral("_smb._tcp")});
    // Kept so that the test can still report through this search after the manager has dropped it.
    const auto oldSearch = discovery->search(QStringLiteral("_smb._tcp"));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Files"), QStringLiteral("_smb._tcp")));
    settle();
    ASSERT_EQ(notifications, 1);

    // 599 seconds is the last whole second before the restart; the single second added next makes
    // 600, the ten minutes.
    timers.advance(std::chrono::seconds(599));
    settle();
    EXPECT_EQ(keys(), QStringList{"Files._smb._tcp."});

    timers.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_EQ(discovery->searches(), QStringList{kTypes}) << "the old searches stopped, a new type search runs";
    EXPECT_TRUE(discovery->resolves().isEmpty());
    // Exactly one timer is left, so restarts do not pile up timers.
    EXPECT_EQ(timers.pending(), 1) << "the next restart is due";
    EXPECT_EQ(notifications, 1);

    // What the old search still had on its way is not heard.
    ScriptedServiceDiscovery::reportFrom(
        oldSearch, ScriptedServiceDiscovery::service(QStringLiteral("Gone"), QStringLiteral("_smb._tcp")), false,
        false);
    settle();
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_EQ(notifications, 1);

    // The restart forgot the types as well, so the type has to be found again before its services
    // can be reported.
    ASSERT_TRUE(discovery->reportType(QStringLiteral("_smb._tcp")));
    settle();
    // Reported with "more coming", so the record is already in the table while the burst is still
    // open. The next report, for Media, closes it and brings the count to 2.
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Files"), QStringLiteral("_smb._tcp"), true));
    settle();
    EXPECT_EQ(keys(), QStringList{"Files._smb._tcp."});
    EXPECT_EQ(notifications, 1) << "refilled without a notification until a burst ends";
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Media"), QStringLiteral("_smb._tcp")));
    settle();
    EXPECT_EQ(notifications, 2);

    // Stopping with a notification says the table emptied.
    manager->stop(true);
    settle();
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_TRUE(discovery->searches().isEmpty());
    EXPECT_EQ(notifications, 3);
}

TEST_F(DnsSdManager, ReportsAboutServicesThatWentAreIgnored)
{
    startWithTypes({QStringLiteral("_ftp._tcp")});
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp")));
    settle();
    // Kept so that the test can answer through this resolve after its service is gone.
    const auto firstResolve = discovery->resolver(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp"));
    ASSERT_TRUE(firstResolve);

    ASSERT_TRUE(discovery->reportService(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp"), false, true));
    settle();
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_TRUE(discovery->resolves().isEmpty());
    EXPECT_EQ(notifications, 2);

    MivNetService late = ScriptedServiceDiscovery::service(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp"));
    late.addresses = {ScriptedServiceDiscovery::ipv4("192.0.2.20", 21)};
    ScriptedServiceDiscovery::resolvedFrom(firstResolve, late);
    settle();
    EXPECT_TRUE(keys().isEmpty()) << "a resolve after the removal adds nothing";

    // Found again: only the new resolve speaks for it.
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp")));
    settle();
    ScriptedServiceDiscovery::resolvedFrom(firstResolve, late);
    settle();
    const MivServiceDataPtr archive = manager->services().value(QStringLiteral("Archive._ftp._tcp."));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->addresses().isEmpty());
    ASSERT_TRUE(discovery->reportResolved(QStringLiteral("Archive"), QStringLiteral("_ftp._tcp"),
                                          {ScriptedServiceDiscovery::ipv4("192.0.2.21", 21)}));
    settle();
    // The record now holds just the address from the current resolve, with nothing left from the
    // earlier one.
    EXPECT_EQ(archive->addresses(), QVariantList{entry(QStringLiteral("192.0.2.21"), 21, 2)});
}

TEST_F(DnsSdManager, NamesWithControlCharactersAreDroppedButTheBurstStillEnds)
{
    startWithTypes({QStringLiteral("_smb._tcp")});
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Good"), QStringLiteral("_smb._tcp"), true));
    ASSERT_TRUE(discovery->reportService(QStringLiteral("Evil\nFAKE LINE"), QStringLiteral("_smb._tcp"), true));
    // The bad name comes last on purpose: its report is the one that ends the burst. If the
    // manager skipped the whole report and not just the name, Good would be listed but never
    // announced. The length 5 covers the four letters and the control character.
    ASSERT_TRUE(discovery->reportService(QString::fromLatin1("Bell\x07", 5), QStringLiteral("_smb._tcp")));
    settle();
    EXPECT_EQ(keys(), QStringList{"Good._smb._tcp."});
    EXPECT_EQ(discovery->resolves(), QStringList{"Good._smb._tcp."});
    EXPECT_EQ(notifications, 1);
}

TEST(DnsSdDescriptions, TypesGetTheirReadableNameOrStayAsTheyAre)
{
    // Neither started nor given a timer source: looking up a description needs no browsing.
    const auto manager = MivDnsSdManager::create(std::make_shared<ScriptedServiceDiscovery>());
    struct Case
    {
        const char* type;        // the record's own type, null for none
        const char* serviceType; // its net service's type
        const char* expected;    // null: no description
    } const cases[] = {
        {"_smb._tcp.", "_smb._tcp.", "Server Message Block over TCP/IP"},
        {"_sftp-ssh._tcp.", "_sftp-ssh._tcp.", "Secure File Transfer Protocol over SSH"},
        {"_webdavs._tcp.", "_webdavs._tcp.", "WebDAV over SSL/TLS"},
        // Described by the registry's listing.
        {"_ipp._tcp.", "_ipp._tcp.", "IPP (Internet Printing Protocol)"},
        // Own types without a row, UDP types (the looked-up name keeps
        // "udp") and names holding "_" keep their type.
        {"_ftps._tcp.", "_ftps._tcp.", "_ftps._tcp."},
        {"_net-assistant._udp.", "_net-assistant._udp.", "_net-assistant._udp."},
        {"_gds_db._tcp.", "_gds_db._tcp.", "_gds_db._tcp."},
        {"_1password._tcp.", "_1password._tcp.", "_1password._tcp."},
        {"_mivo-unknown._tcp.", "_mivo-unknown._tcp.", "_mivo-unknown._tcp."},
        // A record made from a URL: the net service's type is looked up, and
        // without a description the record's own (null) type stays.
        {nullptr, "_ftp._tcp", "File Transfer"},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        MivServiceData record;
        // For a null type the setter is not called at all, so the record keeps the type it was
        // made with.
        if (c.type)
            record.setType(QString::fromLatin1(c.type));
        MivNetService service;
        service.type = QString::fromLatin1(c.serviceType);
        record.setService(service);
        manager->updateDescription(record);
        // QString counts a null and an empty string as equal, so a row with a null expectation
        // passes for either.
        EXPECT_EQ(record.typeDescription(), c.expected ? QString::fromUtf8(c.expected) : QString())
            << (c.type ? c.type : c.serviceType);
    }
}

TEST(DnsSdTxtRecord, EntriesBecomeConnectionOptions)
{
    // An entry's length is stored in one byte, so 255 is the most it can hold. This key fills it
    // completely, without an equals sign.
    const QByteArray longKey(255, 'k');
    QList<QByteArray> many;
    // With a length byte for each entry this makes a record of 31890 bytes, far longer than a
    // usual one, and no entry may be lost. The keys all differ, since a repeated key would be
    // counted once.
    for (int i = 0; i < 3000; ++i)
        many << QByteArray("key-") + QByteArray::number(i) + "=v";
    // Some rows depend on how their bytes are spelled. "nul=a\0b" is given its length of 7 because
    // it would otherwise end at the zero byte. In the cut-off record the length byte says 9 but
    // only the three bytes of "b=2" follow, so "a=1" is kept and the rest dropped; its literal is
    // split because "\x09b" would be read as one longer escape.
    struct Case
    {
        const char* what;
        QByteArray data;
        QVariantMap expected;
    } const cases[] = {
        {"value and valueless key with a hyphen",
         txt({"path=/share", "read-only"}),
         {{"path", "/share"}, {"read_only", ""}}},
        {"empty value, spaces in a key", txt({"empty=", "user name=guest"}), {{"empty", ""}, {"user_name", "guest"}}},
        {"values that are not ASCII text",
         txt({"bin=\xff\xfe", QByteArray("nul=a\0b", 7), "crlf=a\r\nb", "ok=plain text"}),
         {{"ok", "plain text"}}},
        {"only the first of a key counts, whatever its case",
         txt({"Path=/one", "path=/two", "PATH=/three"}),
         {{"Path", "/one"}}},
        {"empty entries and keys, keys that are not printable", txt({"", "=orphan", "\x01key=v", "k\xc3\xa9y=v"}), {}},
        {"a length past the end ends the record",
         txt({"a=1"})
             + QByteArray("\x09"
                          "b=2",
                          4),
         {{"a", "1"}}},
        {"the longest key", txt({longKey}), {{QString::fromLatin1(longKey), ""}}},
    };
    for (const Case& c : cases) {
        MivNetService service;
        EXPECT_EQ(MivDnsSdManager::updateTxtRecordForService(service, c.data), c.expected) << c.what;
        // The same from the service's current record.
        service.txtRecord = MivNetServiceTXT::dictionaryFromTXTRecordData(c.data);
        EXPECT_EQ(MivDnsSdManager::updateTxtRecordForService(service), c.expected) << c.what;
    }
    EXPECT_EQ(MivDnsSdManager::updateTxtRecordForService(MivNetService(), txt(many)).size(), 3000);
}

TEST(DnsSdAvahi, WithoutADaemonTheTableStaysEmptyAndOneLineSaysWhy)
{
    // libdbus reads the bus address once per process: this runs alone.
    if (!mivtest::isRerun()) {
        // The first pass only starts this same test again in a process of its own, with the system
        // bus address pointing to a path that has no bus. That second process takes the other
        // branch and does the checking.
        const mivtest::RerunResult result = mivtest::rerunAlone(
            mivtest::currentTestName(),
            {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=%1/no-bus-here").arg(mivtest::TestEnvironment::root())});
        EXPECT_TRUE(result.passed()) << result.output.toStdString();
        // The parent must stop here: its own bus address is unchanged, so the checks below would
        // not be testing a missing daemon.
        return;
    }
    // Capturing starts before the manager is created, so a line logged at any point from then on
    // is counted.
    const mivtest::CapturedLog log;
    mivtest::ManualTimerSource timers;
    const auto manager = MivDnsSdManager::create(std::make_shared<MivAvahiServiceDiscovery>(), &timers);
    manager->start();
    manager->flush();
    EXPECT_TRUE(manager->services().isEmpty());
    // Makes the restart due, so browsing is tried a second time and fails again.
    timers.advance(MivDnsSdManager::kRestartInterval);
    manager->flush();
    EXPECT_TRUE(manager->services().isEmpty());
    manager->stop(false);
    manager->flush();
    const QStringList lines = log.textsAtLeast(plat::LogLevel::Info);
    // Two attempts have failed by now, yet the reason may be logged just once; otherwise a machine
    // without the daemon would get another line at each restart.
    EXPECT_EQ(lines.filter(QStringLiteral("no Avahi daemon")).size(), 1) << lines.join(u'\n').toStdString();
}

} // namespace
