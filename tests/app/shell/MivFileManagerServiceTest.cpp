/*
 * Checks a D-Bus service through which other programs ask for files and folders to be shown. URIs
 * from a caller go through localPathForUri, which gives a local path or a null string, and the
 * paths that are left reach the callback given to the constructor in a single call. The bus tests
 * use a private session bus with service and caller on separate named connections, and record the
 * callbacks in m_reveals. registerOn has to succeed before calls are answered; where the private
 * bus cannot start, the test is skipped.
 */
#include "app/shell/MivFileManagerService.h"

#include "platform/Path.h"
#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <gtest/gtest.h>

namespace {

TEST(MivFileManagerService, OnlyLocalFileUrlsBecomePaths)
{
    // The byte E9 is Latin-1 and no valid UTF-8 in this place. fromNative gives the program's own
    // form of such a name, and decoding %E9 has to arrive at the same string.
    const QString weird = plat::Path::fromNative(QByteArray("/tmp/r\xE9vel"));
    struct Case
    {
        const char* name;
        QString uri;
        QString path; // null: refused
    };
    // The last case is local and well formed, so its length alone is the reason for refusing it.
    const Case cases[] = {
        {"a file URL", QStringLiteral("file:///home/u/a.txt"), QStringLiteral("/home/u/a.txt")},
        {"localhost", QStringLiteral("file://localhost/home/u/a.txt"), QStringLiteral("/home/u/a.txt")},
        {"escapes are decoded", QStringLiteral("file:///home/u/a%20b.txt"), QStringLiteral("/home/u/a b.txt")},
        {"bytes that are no UTF-8 keep their name", QStringLiteral("file:///tmp/r%E9vel"), weird},
        {"dot components are dropped", QStringLiteral("file:///home/u/./a.txt"), QStringLiteral("/home/u/a.txt")},
        {"another host", QStringLiteral("file://evil.example/etc/passwd"), QString()},
        {"another scheme", QStringLiteral("http://example.com/a"), QString()},
        {"a network share", QStringLiteral("smb://server/share/a"), QString()},
        {"a plain path is no URI", QStringLiteral("/etc/passwd"), QString()},
        {"a relative file URL", QStringLiteral("file:a.txt"), QString()},
        {"a query", QStringLiteral("file:///tmp/a?x=1"), QString()},
        {"a fragment", QStringLiteral("file:///tmp/a#x"), QString()},
        {"an escaped NUL", QStringLiteral("file:///tmp/a%00b"), QString()},
        {"a malformed escape", QStringLiteral("file:///tmp/a%zz"), QString()},
        {"empty", QString(), QString()},
        {"no path", QStringLiteral("file://"), QString()},
        {"far too long", QStringLiteral("file:///") + QString(20000, QLatin1Char('a')), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = MivFileManagerService::localPathForUri(c.uri);
        // Null is the sign of refusal, so this compares isNull and not emptiness: an empty path
        // that is not null would count as accepted.
        EXPECT_EQ(path.isNull(), c.path.isNull()) << path.toStdString();
        if (!c.path.isNull()) {
            EXPECT_EQ(path, c.path);
        }
    }
}

// One call of the service's callback: the paths that were let through, and whether ShowFolders
// (true) or ShowItems (false) asked for them.
struct Reveal
{
    QStringList paths;
    bool asFolders;
};

class MivFileManagerServiceBus : public ::testing::Test
{
protected:
    // The service goes first, while its connection still exists and before m_reveals, which its
    // callback writes to, is destroyed. Qt keeps connections by name for the whole process, and
    // connectToBus returns an existing one of the same name, so without the disconnect the next
    // test would get a connection to the bus of this one.
    void TearDown() override
    {
        m_service.reset();
        for (const char* name : {"mivo-test-fm-service", "mivo-test-fm-client", "mivo-test-fm-other"})
            QDBusConnection::disconnectFromBus(QLatin1String(name));
    }
    // The call as another program makes it; the error name of the answer,
    // empty when it succeeded.
    QString call(const QDBusConnection& client, const char* method, const QStringList& uris)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(MivFileManagerService::kService), QLatin1String(MivFileManagerService::kPath),
            QStringLiteral("org.freedesktop.FileManager1"), QLatin1String(method));
        // The interface's methods take a list of URIs and a startup id; the id is sent empty.
        message << uris << QString();
        // Service and caller live in the same process, so a blocking call would hold up the very
        // thread that has to answer. The call is sent off and its end awaited instead.
        QDBusPendingCall pending = client.asyncCall(message);
        EXPECT_TRUE(mivtest::waitUntil([&] { return pending.isFinished(); }));
        return pending.isError() ? pending.error().name() : QString();
    }

    std::unique_ptr<MivFileManagerService> m_service;
    QList<Reveal> m_reveals;
};

TEST_F(MivFileManagerServiceBus, ShowItemsAndShowFoldersOpenLocalItems)
{
    mivtest::PrivateSessionBus bus(QStringLiteral("fm-bus"));
    if (!bus.running())
        GTEST_SKIP() << "no private session bus: dbus-daemon could not be started "
                        "(scripts/install-deps --with-tests installs it)";
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-fm-service"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-fm-client"));
    ASSERT_TRUE(connection.isConnected());
    ASSERT_TRUE(client.isConnected());
    m_service = std::make_unique<MivFileManagerService>([this](const QStringList& paths, bool asFolders) {
        m_reveals.append({paths, asFolders});
    });
    ASSERT_TRUE(m_service->registerOn(connection));

    // Two of the four URIs are not local, yet the call succeeds: refused entries are left out and
    // the rest keep their order.
    EXPECT_EQ(call(client, "ShowItems",
                   {QStringLiteral("file:///home/u/a.txt"), QStringLiteral("http://evil/x"),
                    QStringLiteral("file://evil.example/etc/passwd"), QStringLiteral("file:///home/u/b.txt")}),
              QString());
    EXPECT_EQ(call(client, "ShowFolders", {QStringLiteral("file://localhost/srv")}), QString());
    // Two calls make two reveals, so the two files of the first call came together and not one by
    // one.
    ASSERT_EQ(m_reveals.size(), 2);
    EXPECT_EQ(m_reveals[0].paths, (QStringList{"/home/u/a.txt", "/home/u/b.txt"})) << "the hostile ones are dropped";
    EXPECT_FALSE(m_reveals[0].asFolders);
    EXPECT_EQ(m_reveals[1].paths, QStringList{"/srv"});
    EXPECT_TRUE(m_reveals[1].asFolders);

    // Nothing local at all: refused with an error, nothing opened.
    struct Hostile
    {
        const char* name;
        QStringList uris;
    };
    // Unlike the mixed list above, none of these leaves a path to open, so the caller gets an
    // error and the count of reveals stays at 2.
    const Hostile hostile[] = {
        {"no URI", {}},
        {"only remote", {QStringLiteral("sftp://host/x"), QStringLiteral("file://other/x")}},
        {"a NUL in the name", {QStringLiteral("file:///tmp/a%00.txt")}},
        {"script", {QStringLiteral("javascript:alert(1)")}},
    };
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(call(client, "ShowItems", h.uris), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    EXPECT_EQ(m_reveals.size(), 2);

    // A long list is cut, not refused.
    QStringList many;
    // The list has to be longer than kMaxUris for the cut to show; should that limit grow past
    // 500, this number must grow with it.
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("file:///tmp/f%1").arg(i);
    EXPECT_EQ(call(client, "ShowItems", many), QString());
    ASSERT_EQ(m_reveals.size(), 3);
    EXPECT_EQ(m_reveals[2].paths.size(), MivFileManagerService::kMaxUris);
}

TEST_F(MivFileManagerServiceBus, ATakenNameIsLeftToItsOwner)
{
    mivtest::PrivateSessionBus bus(QStringLiteral("fm-bus-taken"));
    if (!bus.running())
        GTEST_SKIP() << "no private session bus: dbus-daemon could not be started "
                        "(scripts/install-deps --with-tests installs it)";
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-fm-other"));
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-fm-service"));
    // The name must be taken before registerOn is tried, or the service would get it.
    ASSERT_TRUE(other.registerService(QLatin1String(MivFileManagerService::kService)));
    m_service = std::make_unique<MivFileManagerService>([this](const QStringList& paths, bool asFolders) {
        m_reveals.append({paths, asFolders});
    });
    EXPECT_FALSE(m_service->registerOn(connection));
    // baseService is the unique name the bus gave the other connection, so this shows that the
    // failed attempt did not take the name away from it.
    EXPECT_EQ(connection.interface()->serviceOwner(QLatin1String(MivFileManagerService::kService)).value(),
              other.baseService());

    // Without a bus nothing is served either.
    MivFileManagerService unconnected({});
    // A QDBusConnection made from a name that was never connected is a disconnected one. The empty
    // callback is enough, as no call can arrive.
    EXPECT_FALSE(unconnected.registerOn(QDBusConnection(QStringLiteral("mivo-test-no-bus"))));
}

} // namespace
