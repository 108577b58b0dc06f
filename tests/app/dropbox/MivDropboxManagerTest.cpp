/*
 * Drives a MivDropboxManagerV2 against the local fake service that DropboxTest supplies, and
 * checks what it reports, opens and requests. The fixture replaces the manager's ways out with
 * recorders: delegate calls, opened addresses, activations and volume notices all end up in
 * members that the tests read. A link runs from doLink to a recorded address, through
 * browserRedirect, which plays the browser, and back in by handleRedirectUrl. Its outcome arrives
 * later, so tests wait with waitUntil before they look. The tests of path and folder rules call
 * static functions and need no client.
 */
#include "DropboxTestSupport.h"

#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivSimpleFileData.h"
#include "app/dropbox/IMivDropboxV2Delegate.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/shell/MivLaunchArguments.h"
#include "platform/NotificationBus.h"
#include "platform/PathString.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QUrlQuery>

#include <sys/stat.h>
#include <utime.h>

namespace {

using mivtest::DropboxTest;
using Kind = MivDropboxAuthResult::Kind;

// Keeps a copy of what each callback delivers, in order of arrival, so a test can check both how
// often the manager spoke and what it said. An empty optional is recorded like any other result,
// which lets a test tell "told that there is no link" from "not told at all".
class RecordingDelegate : public IMivDropboxV2Delegate
{
public:
    void handleDropboxAuthWithResult(const std::optional<MivDropboxAuthResult>& result) override
    {
        authResults.append(result);
    }
    void accountInfoLoaded(const QVariantMap& info) override { accounts.append(info); }
    void accountInfoLoadFailed(const QString& text) override { failures.append(text); }

    QList<std::optional<MivDropboxAuthResult>> authResults;
    QList<QVariantMap> accounts;
    QStringList failures;
};

class MivDropboxManagerTest : public DropboxTest
{
protected:
    // The observer and the replacement opener and activator are in place before a test hands over
    // its client, so the counters also cover what initWithClient does. With the opener replaced,
    // an address the manager wants to show is only appended to m_opened.
    void SetUp() override
    {
        DropboxTest::SetUp();
        m_notices = plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification), &m_manager,
            [this](const plat::Notification&) { ++m_noticeCount; });
        m_manager.setApiCallDelegate(&m_delegate);
        m_manager.setUrlOpener([this](const QUrl& url) { m_opened.append(url); });
        m_manager.setActivator([this] { ++m_activations; });
    }
    // The shared client is static and would outlive the fixture, so it is reset here to keep one
    // test's client from reaching the next.
    void TearDown() override { MivDropboxClient::setShared(nullptr); }

    // Builds a menu action that carries its path as data. Callers pass item(...).get(), so the
    // action is destroyed at the end of that statement: the manager has to take the path out
    // during the call and can't keep the pointer for work that finishes later. An invalid QVariant
    // stands for an action without a path.
    static std::unique_ptr<QAction> item(const QVariant& path)
    {
        auto action = std::make_unique<QAction>();
        action->setData(path);
        return action;
    }

    // The browser's part of a link the manager started.
    void linkThroughTheBrowser()
    {
        // Addresses left from earlier steps would break the check for exactly one. Taking that one
        // out again below leaves the list empty for the caller.
        m_opened.clear();
        ASSERT_TRUE(m_manager.doLink());
        ASSERT_EQ(m_opened.size(), 1);
        ASSERT_TRUE(m_manager.handleRedirectUrl(browserRedirect(m_opened.takeFirst())));
        // The wait ends as soon as the list holds anything, so a test that links a second time
        // must clear authResults first; otherwise the old result would satisfy it at once.
        ASSERT_TRUE(mivtest::waitUntil([&] { return !m_delegate.authResults.isEmpty(); }));
    }

    MivDropboxManagerV2 m_manager;
    RecordingDelegate m_delegate;
    QList<QUrl> m_opened;
    int m_noticeCount = 0;
    int m_activations = 0;

private:
    // Members are destroyed in reverse order, so as the last one declared this token goes before
    // the counter and the manager that the observer refers to.
    plat::NotificationToken m_notices;
};

TEST_F(MivDropboxManagerTest, LinkingThroughTheBrowserReportsTheAccountAndShowsTheRoot)
{
    m_manager.initWithClient(makeClient());
    ASSERT_FALSE(m_manager.isLinked());
    linkThroughTheBrowser();

    ASSERT_TRUE(m_delegate.authResults.first());
    EXPECT_EQ(m_delegate.authResults.first()->kind, Kind::Success);
    EXPECT_TRUE(m_manager.isLinked());
    // This is the total since SetUp, so it also shows that giving the manager an unlinked client
    // posted no notice; the single one belongs to the link.
    EXPECT_EQ(m_noticeCount, 1);
    EXPECT_EQ(m_activations, 1);
    // Account details come by a separate callback after the link result, so they need a wait of
    // their own.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_delegate.accounts.isEmpty(); }));
    const QVariantMap account = m_delegate.accounts.first();
    EXPECT_EQ(account.value(QStringLiteral("UserName")).toString(), QStringLiteral("Mivo Tester"));
    EXPECT_EQ(account.value(QStringLiteral("email")).toString(), QStringLiteral("tester@example.com"));
    EXPECT_EQ(account.value(QStringLiteral("UserID")).toString(),
              QStringLiteral("dbid:AAFakeAccount0000000000000000000001"));
    EXPECT_EQ(account.value(QStringLiteral("ReferralLink")).toString(),
              QStringLiteral("https://www.example.com/referrals/fake"));

    // Linking again while linked, and so unlinking while unlinked, does
    // nothing and says nothing.
    m_opened.clear();
    // Already being linked counts as success: the call answers true although no address is opened.
    EXPECT_TRUE(m_manager.doLink());
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_noticeCount, 1);

    // Unlinking takes effect locally at once: the state, the empty result and the second notice
    // are checked without a wait. Only the revoke request reaches the service later, which is why
    // its count is waited for.
    m_manager.doUnlink();
    EXPECT_FALSE(m_manager.isLinked());
    ASSERT_EQ(m_delegate.authResults.size(), 2);
    EXPECT_FALSE(m_delegate.authResults.last()); // nil after unlinking
    EXPECT_EQ(m_noticeCount, 2);
    ASSERT_TRUE(mivtest::waitUntil([&] { return fake()->requestCount(QStringLiteral("/2/auth/token/revoke")) == 1; }));

    m_manager.doUnlink();
    EXPECT_EQ(m_delegate.authResults.size(), 2);
    EXPECT_EQ(m_noticeCount, 2);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/auth/token/revoke")), 1);
}

TEST_F(MivDropboxManagerTest, ARedirectThatCancelsOrIsForeignLinksNothing)
{
    m_manager.initWithClient(makeClient());
    // Not a redirect of ours: ignored, the program stays where it is.
    EXPECT_FALSE(m_manager.handleRedirectUrl(QUrl(QStringLiteral("https://example.com/oauth2/redirect?code=x"))));
    EXPECT_FALSE(m_manager.handleRedirectUrl(QUrl(QStringLiteral("/home/user/file.txt"))));

    // From here the fake answers the authorize step with a refusal. The redirect is still one of
    // ours, so handleRedirectUrl accepts it and the delegate hears Cancel rather than Error.
    fake()->configure({{QStringLiteral("authorize"), QStringLiteral("deny")}});
    linkThroughTheBrowser();
    ASSERT_TRUE(m_delegate.authResults.last());
    EXPECT_EQ(m_delegate.authResults.last()->kind, Kind::Cancel);
    EXPECT_EQ(m_activations, 1); // still brought forward
    EXPECT_FALSE(m_manager.isLinked());

    // Needed before the second link, whose wait would otherwise end on the Cancel result still in
    // the list.
    m_delegate.authResults.clear();
    fake()->configure({{QStringLiteral("authorize"), QStringLiteral("foreign_state")}});
    linkThroughTheBrowser();
    ASSERT_TRUE(m_delegate.authResults.last());
    EXPECT_EQ(m_delegate.authResults.last()->kind, Kind::Error);
    EXPECT_FALSE(m_manager.isLinked());
    // The counts cover both attempts: neither the refusal nor the foreign state may get as far as
    // exchanging a code or asking for the account.
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/oauth2/token")), 0);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/users/get_current_account")), 0);
    EXPECT_EQ(m_noticeCount, 0);
}

TEST_F(MivDropboxManagerTest, ALaunchWithTheRedirectAddressReachesTheHandler)
{
    // The browser starts "mivo URL": the launch keeps the address whole,
    // query included, for the running program.
    const QString address = QStringLiteral("mivo-dropbox://oauth2/redirect?code=a%2Bb&state=s1");
    const MivLaunchArguments launch = MivLaunchArguments::parse({address}, QDir::tempPath());
    ASSERT_EQ(launch.items.size(), 1);
    // The launch item must still pass the same redirect test that the running program applies, and
    // its code must decode exactly once: a%2Bb in the address becomes a+b.
    EXPECT_TRUE(MivDropboxAuthFlow::isRedirect(launch.items.first().url));
    EXPECT_EQ(QUrlQuery(launch.items.first().url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
              QStringLiteral("a+b"));
}

TEST_F(MivDropboxManagerTest, ABuildWithoutAnApplicationKeySaysSo)
{
    MivDropboxEndpoints endpoints;
    QString why;
    ASSERT_TRUE(MivDropboxEndpoints::fromBase(fake()->base(), &endpoints, &why));
    m_manager.initWithClient(std::make_shared<MivDropboxClient>(endpoints, QString()));
    // The refusal comes straight from doLink, before an address is opened. The reason goes to the
    // caller through the out parameter, and the delegate gets an Error result that is already
    // there without waiting.
    EXPECT_FALSE(m_manager.doLink(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("application key"))) << why.toStdString();
    EXPECT_TRUE(m_opened.isEmpty());
    ASSERT_EQ(m_delegate.authResults.size(), 1);
    EXPECT_EQ(m_delegate.authResults.first()->kind, Kind::Error);
}

TEST_F(MivDropboxManagerTest, MenuActionsRequestOnWorkersAndOpenTheirAddresses)
{
    m_manager.initWithClient(makeClient());
    linkThroughTheBrowser();
    ASSERT_TRUE(m_manager.isLinked());
    fake()->putFile(QStringLiteral("/Photos/a.jpg"), "jpeg");
    m_opened.clear();
    const QUrl web = m_manager.client()->endpoints().web;

    // Copy shared link: the clipboard holds the one address, as text only.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Taken before the request, so the expiry can be measured from it. The link should last an
    // hour, 3600 seconds, and the 60 seconds of tolerance absorb the time the request takes and
    // the rounding to whole seconds.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    m_manager.createShareDropboxLink(item(QStringLiteral("/Photos/a.jpg")).get());
    ASSERT_TRUE(mivtest::waitUntil([] { return QGuiApplication::clipboard()->text() != QLatin1String("before"); }));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("https://www.example.com/s/"))) << data->text().toStdString();
    const QJsonObject linkArguments =
        fake()->lastArguments(QStringLiteral("/2/sharing/create_shared_link_with_settings"));
    const QJsonObject settings = linkArguments.value(QLatin1String("settings")).toObject();
    EXPECT_EQ(settings.value(QLatin1String("requested_visibility")).toString(), QStringLiteral("public"));
    const QDateTime expires = QDateTime::fromString(settings.value(QLatin1String("expires")).toString(), Qt::ISODate);
    EXPECT_NEAR(double(asked.secsTo(expires)), 3600.0, 60.0);

    m_manager.shareFolder(item(QStringLiteral("/Photos")).get());
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_opened.size() == 1; }));
    // Taking the address out empties the list again, so each following action can wait for a size
    // of one.
    EXPECT_EQ(m_opened.takeFirst(), QUrl(QStringLiteral("https://www.example.com/scl/fo/Photos")));

    m_manager.viewOnDropbox(item(QStringLiteral("/Photos/a.jpg")).get());
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_opened.size() == 1; }));
    // An entry is shown inside its parent folder: /Photos/a.jpg splits at the last slash into the
    // path /home/Photos and the query select=a.jpg.
    QUrl expected = web;
    expected.setPath(QStringLiteral("/home/Photos"));
    expected.setQuery(QStringLiteral("select=a.jpg"));
    EXPECT_EQ(m_opened.takeFirst(), expected);

    m_manager.viewPreviousVersions(item(QStringLiteral("/Photos/a.jpg")).get());
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_opened.size() == 1; }));
    expected = web;
    expected.setPath(QStringLiteral("/revisions/Photos/a.jpg"));
    // The address names the account it is meant for, with the same id that the account information
    // reports as UserID.
    expected.setQuery(QStringLiteral("_subject_uid=dbid:AAFakeAccount0000000000000000000001"));
    EXPECT_EQ(m_opened.takeFirst(), expected);

    // Failures stay in the log: sharing a file as a folder opens nothing,
    // a link to a missing entry leaves the clipboard alone; and without a
    // path nothing is asked at all.
    const int accountRequests = fake()->requestCount(QStringLiteral("/2/users/get_current_account"));
    m_manager.shareFolder(item(QStringLiteral("/Photos/a.jpg")).get());
    m_manager.createShareDropboxLink(item(QStringLiteral("/missing")).get());
    m_manager.viewOnDropbox(item(QVariant()).get());
    m_manager.viewPreviousVersions(nullptr);
    // Each count is one earlier success plus the one failing call just made. Reaching two proves
    // that the failing requests were really sent, so the checks after it don't pass merely because
    // nothing has happened yet.
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return fake()->requestCount(QStringLiteral("/2/sharing/share_folder")) == 2
               && fake()->requestCount(QStringLiteral("/2/sharing/create_shared_link_with_settings")) == 2;
    }));
    // Gives anything already queued for this thread its turn, so that a wrongly opened address
    // would show up in m_opened before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/users/get_current_account")), accountRequests);
}

TEST_F(MivDropboxManagerTest, WebAddressesOfPaths)
{
    const QUrl origin(QStringLiteral("https://www.example.com"));
    struct Case
    {
        const char* path;
        const char* address;
    };
    const Case cases[] = {
        {"/Photos/a.jpg", "https://www.example.com/home/Photos?select=a.jpg"},
        {"/a.jpg", "https://www.example.com/home/?select=a.jpg"},
        {"", "https://www.example.com"},
        {"/Photos/", "https://www.example.com/Photos"},
        // A name that holds query characters stays one value.
        {"/x/a&b=c#d.txt", "https://www.example.com/home/x?select=a%26b%3Dc%23d.txt"},
    };
    // Compared in fully encoded form, since the last case depends on it: the & = and # of the name
    // must appear as %26, %3D and %23, or they would split the query or end it.
    for (const Case& c : cases) {
        EXPECT_EQ(
            MivDropboxManagerV2::webAddressForPath(origin, QString::fromUtf8(c.path)).toString(QUrl::FullyEncoded),
            QString::fromLatin1(c.address))
            << c.path;
    }
}

TEST_F(MivDropboxManagerTest, DropboxPathsOfItems)
{
    struct Case
    {
        const char* local;
        const char* folder;
        const char* answer; // nullptr: none
    };
    const Case cases[] = {
        {"/home/u/Dropbox", "/home/u/Dropbox", ""},
        {"/home/u/Dropbox/a/b.txt", "/home/u/Dropbox", "/a/b.txt"},
        {"/home/u/Dropbox/a/b.txt", "/home/u/Dropbox/", "/a/b.txt"},
        {"/home/u/Documents/b.txt", "/home/u/Dropbox", nullptr},
        // Only at a path boundary, and only the leading folder goes.
        {"/home/u/Dropbox2/b.txt", "/home/u/Dropbox", nullptr},
        {"/home/u/Dropbox/home/u/Dropbox/c", "/home/u/Dropbox", "/home/u/Dropbox/c"},
        // A host.db that decoded to nothing names no folder.
        {"/home/u/b.txt", "", nullptr},
    };
    for (const Case& c : cases) {
        const QString answer =
            MivDropboxManagerV2::dropboxPathBelow(QString::fromUtf8(c.local), QString::fromUtf8(c.folder));
        // Null and empty mean different things here: null is "not in the folder", empty is the
        // Dropbox root itself. QString's == treats the two as equal, so nullness has to be checked
        // on its own.
        EXPECT_EQ(answer.isNull(), c.answer == nullptr) << c.local << " in " << c.folder;
        if (c.answer) {
            EXPECT_EQ(answer, QString::fromUtf8(c.answer)) << c.local << " in " << c.folder;
        }
    }

    auto dropboxItem = std::make_shared<MivDropboxFileData>();
    dropboxItem->setDbpath(QStringLiteral("/x"));
    EXPECT_EQ(MivDropboxManagerV2::resolveDropboxPath(dropboxItem), QStringLiteral("/x"));
    EXPECT_TRUE(MivDropboxManagerV2::resolveDropboxPath(std::make_shared<MivSimpleFileData>()).isNull());
    EXPECT_TRUE(MivDropboxManagerV2::resolveDropboxPath(nullptr).isNull());

    // A local item against the desktop program's folder in host.db.
    const QString home = plat::PathString::homeDirectory();
    const QString folder = home + QStringLiteral("/Dropbox");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.dropbox")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Sub")));
    QFile hostDb(home + QStringLiteral("/.dropbox/host.db"));
    ASSERT_TRUE(hostDb.open(QIODevice::WriteOnly));
    // The folder is the Base64 text on the second line; the first line plays no part in the
    // answer. Closing the file afterwards flushes it, so that the lookup finds the whole content.
    hostDb.write("0123456789abcdef\n" + folder.toUtf8().toBase64() + "\n");
    hostDb.close();
    const auto inside = MivLocalFileData::createWithPath<MivLocalFileData>(folder + QStringLiteral("/Sub"));
    const auto top = MivLocalFileData::createWithPath<MivLocalFileData>(folder);
    const auto outside = MivLocalFileData::createWithPath<MivLocalFileData>(home);
    EXPECT_EQ(MivDropboxManagerV2::resolveDropboxPath(inside), QStringLiteral("/Sub"));
    EXPECT_EQ(MivDropboxManagerV2::resolveDropboxPath(top), QString(QLatin1String("")));
    // The comparison above would also accept a null string, so this line is what proves that the
    // folder itself counts as the root and not as outside.
    EXPECT_FALSE(MivDropboxManagerV2::resolveDropboxPath(top).isNull());
    EXPECT_TRUE(MivDropboxManagerV2::resolveDropboxPath(outside).isNull());
    QFile::remove(hostDb.fileName());
}

TEST_F(MivDropboxManagerTest, TheDesktopFolderIsReadFromHostDbAgainOnlyWhenItChanged)
{
    const QString home = plat::PathString::homeDirectory();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.dropbox")));
    const QString path = home + QStringLiteral("/.dropbox/host.db");
    // Each write gets its own modification time, so the cache tells them apart.
    time_t stamp = 1700000000;
    // Replaces host.db and then sets its times by hand, because writes this close together could
    // otherwise share a modification time. The stamp moves on after each write, so the next one
    // looks newer unless a test steps it back.
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const struct utimbuf times
        {
            stamp, stamp
        };
        ASSERT_EQ(::utime(path.toUtf8().constData(), &times), 0);
        ++stamp;
    };
    QFile::remove(path);
    // With no host.db at all the answer is null, the same as for a file that has no second line.
    EXPECT_TRUE(MivDropboxManagerV2::detectDropboxFolder().isNull());

    struct Case
    {
        QByteArray text;
        const char* folder; // nullptr: none
    };
    const Case cases[] = {
        {"abc\n" + QByteArray("/home/u/Dropbox").toBase64() + "\n", "/home/u/Dropbox"},
        {"abc\n" + QByteArray("/home/u/Dropbox (Firma)").toBase64(), "/home/u/Dropbox (Firma)"},
        {"only one line", nullptr},
        {"", nullptr},
        // Not Base64 of a path: what it decodes to is answered as it is.
        {"abc\n!!!\n", ""},
    };
    for (const Case& c : cases) {
        write(c.text);
        const QString folder = MivDropboxManagerV2::detectDropboxFolder();
        // The last case expects a folder that is empty but not null: its second line exists, yet
        // none of its characters belong to Base64, so decoding leaves nothing.
        EXPECT_EQ(folder.isNull(), c.folder == nullptr) << c.text.constData();
        if (c.folder) {
            EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.text.constData();
        }
    }

    // A changed file is read again; one whose date did not change is not.
    write("abc\n" + QByteArray("/one").toBase64() + "\n");
    EXPECT_EQ(MivDropboxManagerV2::detectDropboxFolder(), QStringLiteral("/one"));
    // Undoes the step that the last write made, so "/two" is written with exactly the time that
    // "/one" had. The cached "/one" is still the answer, which shows that the time decides and not
    // the content. The following write uses the next second, and "/two" is read.
    --stamp;
    write("abc\n" + QByteArray("/two").toBase64() + "\n");
    EXPECT_EQ(MivDropboxManagerV2::detectDropboxFolder(), QStringLiteral("/one"));
    write("abc\n" + QByteArray("/two").toBase64() + "\n");
    EXPECT_EQ(MivDropboxManagerV2::detectDropboxFolder(), QStringLiteral("/two"));
    QFile::remove(path);
}

} // namespace
