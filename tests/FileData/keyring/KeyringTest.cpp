#include "FileData/keyring/Keyring.h"
#include "FileData/ItemTestSupport.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivItemHooks.h"
#include "FileData/keyring/KeyringFunctions.h"
#include "FileData/keyring/MivKeyring.h"
#include "KeyringRules.h"
#include "platform/KeyringFileStore.h"
#include "platform/KeyringSecretServiceStore.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "support/CapturedLog.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace {

using keyringtest::storedPassword;
using keyringtest::url;

QString freshFolder(const QTemporaryDir& dir) { return dir.path() + QStringLiteral("/mivo-keyring"); }

// Makes the process's default store a file store in a folder of the test.
class ScopedDefaultStore
{
public:
    ScopedDefaultStore() { plat::KeyringStore::setDefaultStore(std::make_shared<plat::KeyringFileStore>(folder())); }
    ~ScopedDefaultStore() { plat::KeyringStore::setDefaultStore(nullptr); }
    ScopedDefaultStore(const ScopedDefaultStore&) = delete;
    ScopedDefaultStore& operator=(const ScopedDefaultStore&) = delete;

    QString folder() const { return freshFolder(m_dir); }

private:
    QTemporaryDir m_dir{mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX")};
};

TEST(KeyringTest, RulesOverTheFileStore)
{
    QTemporaryDir dir(mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX"));
    keyringtest::checkKeyringRules(std::make_shared<plat::KeyringFileStore>(freshFolder(dir)));
}

TEST(KeyringTest, TrimmedPath)
{
    const struct
    {
        QString path;
        QString trimmed;
    } cases[] = {
        {QStringLiteral("/pub/"), QStringLiteral("/pub")}, {QStringLiteral("/pub//"), QStringLiteral("/pub/")},
        {QStringLiteral("/"), QStringLiteral("/")},        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("a/"), QStringLiteral("a")},       {QStringLiteral("/pub"), QStringLiteral("/pub")},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Keyring::trimmedPath(item.path), item.trimmed) << item.path.toStdString();
        EXPECT_EQ(MivURLPasswordKeyringService::trimmedPath(item.path), item.trimmed);
    }
    EXPECT_TRUE(Keyring::trimmedPath(QString()).isNull());
}

TEST(KeyringTest, ProtocolCodes)
{
    const struct
    {
        const char* scheme;
        quint32 code;
    } cases[] = {
        {"afp", 0x61667020},
        {"smb", 0x736d6220},
        {"http", 0x68747470},
        {"https", 0x68747073},
        {"ftp", 0x66747020},
        {"ftps", 0x66747073},
        {"ssh", 0x73736820},
        {"SSH", 0x73736820},
        {"Https", 0x68747073},
        {"samba", 0},
        {"sftp", 0},
        {"file", 0},
        {"", 0},
        {"ftp ", 0},
    };
    for (const auto& item : cases)
        EXPECT_EQ(protocolFromURLScheme(QString::fromLatin1(item.scheme)), item.code) << item.scheme;
    EXPECT_EQ(protocolFromURLScheme(QString()), 0u);
}

template <class Address>
QByteArray bytesOf(const Address& address)
{
    return QByteArray(reinterpret_cast<const char*>(&address), sizeof address);
}

TEST(KeyringTest, AddressFunctionsReadTheFamily)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(2121);
    ASSERT_EQ(inet_pton(AF_INET, "192.168.10.7", &v4.sin_addr), 1);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(548);
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::1:2", &v6.sin6_addr), 1);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::strcpy(local.sun_path, "/run/x.sock");

    const struct
    {
        const char* name;
        QByteArray address;
        int port;
        QString host;
        quint8 family;
    } cases[] = {
        {"IPv4", bytesOf(v4), 2121, QStringLiteral("192.168.10.7"), 2},
        {"IPv6, numbered as the address entries expect", bytesOf(v6), 548, QStringLiteral("fe80::1:2"), 30},
        {"local socket", bytesOf(local), -1, QString(), quint8(AF_UNIX)},
        {"nothing", QByteArray(), -1, QString(), 0},
        {"one byte", QByteArray(1, char(AF_INET)), -1, QString(), 0},
        // Only as much as a socket address holds is looked at.
        {"IPv4 with bytes after it", bytesOf(v4) + QByteArray(400, '\xff'), 2121, QStringLiteral("192.168.10.7"), 2},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(portFromInetAddress(item.address), item.port);
        EXPECT_EQ(hostFromInetAddress(item.address), item.host);
        EXPECT_EQ(hostFromInetAddress(item.address).isNull(), item.host.isNull());
        EXPECT_EQ(addrFamilyFromInetAddress(item.address), item.family);
    }
}

// A store whose every call fails, for the failure lines.
class FailingStore : public plat::KeyringStore
{
public:
    qint32 findInternetPassword(const plat::KeyringInternetKey&, QByteArray*) override
    {
        return plat::osstatus::errSecIO;
    }
    qint32 addInternetPassword(const plat::KeyringInternetKey&, const QByteArray&) override
    {
        return plat::osstatus::errSecIO;
    }
    qint32 modifyInternetPassword(const plat::KeyringInternetKey&, const QByteArray&) override
    {
        return plat::osstatus::errSecIO;
    }
    qint32 deleteInternetPassword(const plat::KeyringInternetKey&) override { return plat::osstatus::errSecIO; }
    qint32 findGenericPassword(const plat::KeyringGenericKey&, QByteArray*) override
    {
        return plat::osstatus::errSecIO;
    }
    qint32 addGenericPassword(const plat::KeyringGenericKey&, const QByteArray&) override
    {
        return plat::osstatus::errSecIO;
    }
    qint32 modifyGenericPassword(const plat::KeyringGenericKey&, const QByteArray&) override
    {
        return plat::osstatus::errSecIO;
    }
    qint32 deleteGenericPassword(const plat::KeyringGenericKey&) override { return plat::osstatus::errSecIO; }
    QString location() const override { return QString(); }
};

TEST(KeyringTest, LogLinesNameTheItemNeverThePassword)
{
    QTemporaryDir dir(mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX"));
    const Keyring keyring(std::make_shared<plat::KeyringFileStore>(freshFolder(dir)));
    const Keyring failing(std::make_shared<FailingStore>());
    const char* const password = "Pa55-w0rd";
    ScopedDefaultStore defaultStore;
    mivtest::CapturedLog log;
    for (const Keyring* each : {&keyring, &failing}) {
        each->addPasswordForURL(url("ftp://tester:Pa55-w0rd@127.0.0.1:2121/pub/"));
        each->updatePasswordForURL(url("ftp://tester:Pa55-w0rd@127.0.0.1:2121/pub"));
        each->URLWithPasswordForURL(url("ftp://tester@127.0.0.1:2121/pub"));
        each->removePasswordForURL(url("ftp://tester@127.0.0.1:2121/pub"));
        each->addGenericPassword(QString::fromLatin1(password), QStringLiteral("SSH"), QStringLiteral("/key"));
        each->updateGenericPassword(QString::fromLatin1(password), QStringLiteral("SSH"), QStringLiteral("/key"));
        each->genericPasswordForService(QStringLiteral("SSH"), QStringLiteral("/key"));
    }
    MivKeyring services;
    services.url().addPasswordForURL(url("ftp://tester:Pa55-w0rd@127.0.0.1/pub"));
    services.url().URLWithPasswordForURL(url("ftp://tester@127.0.0.1/pub"));
    const QStringList lines = log.textsWithLevel();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1String(password))) << line.toStdString();

    const QString info = QString::number(int(plat::LogLevel::Info));
    for (const char* expected : {
             "addPasswordForURL: Internet password added to the keyring for \"tester@127.0.0.1/pub\"",
             "updatePasswordForURL: Internet password updated in the keyring for \"tester@127.0.0.1/pub\"",
             "URLWithPasswordForURL: Internet password retrieved from the keyring for \"tester@127.0.0.1/pub\"",
             "removePasswordForURL: Internet password removed from the keyring for \"tester@127.0.0.1/pub\"",
             "addPasswordForURL: Failed adding Internet password for \"tester@127.0.0.1/pub\" (error -36: \"I/O "
             "error.\")",
             "URLWithPasswordForURL: Failed retrieving Internet password for \"tester@127.0.0.1/pub\" (error -36: "
             "\"I/O error.\")",
             "removePasswordForURL: Failed deleting Internet password for \"tester@127.0.0.1/pub\" (error -36: \"I/O "
             "error.\")",
         }) {
        EXPECT_TRUE(lines.contains(info + QLatin1Char(' ') + QString::fromLatin1(expected)))
            << expected << "\n"
            << lines.join('\n').toStdString();
    }
    EXPECT_TRUE(lines.contains(info + QStringLiteral(" Default keyring path: ") + defaultStore.folder()));
}

TEST(KeyringTest, StartUpHooksKeepRememberedPasswords)
{
    ScopedDefaultStore defaultStore;
    itemtest::ScopedHooks hooks;
    MivFileDataManager::registerHooks();
    MivItemHooks::updatePasswordForURL(url("ftp://tester:remembered@127.0.0.1:2121/pub"));
    EXPECT_EQ(storedPassword(*Keyring::sharedKeyring(), "ftp://tester@127.0.0.1:2121/pub/"),
              QStringLiteral("remembered"));
}

TEST(KeyringTest, ItemDictionaryServicesShareTheStore)
{
    ScopedDefaultStore defaultStore;
    MivURLPasswordKeyringService& urls = MivKeyring::urlKeyring();
    MivGenericPasswordKeyringService& generic = MivKeyring::genericKeyring();
    EXPECT_EQ(&urls, &MivKeyring::sharedKeyring().url());

    EXPECT_TRUE(urls.addPasswordForURL(url("smb://u:pw@nas.test:445/share/")));
    EXPECT_EQ(
        UrlParameters::passwordByReplacingPercentEscapes(urls.URLWithPasswordForURL(url("smb://u@nas.test:445/share"))),
        QStringLiteral("pw"));
    // No protocol in these queries: they find what the keyring stored with one.
    ASSERT_TRUE(Keyring::sharedKeyring()->addPasswordForURL(url("smb://u:kc@nas.test:445/other")));
    EXPECT_EQ(
        UrlParameters::passwordByReplacingPercentEscapes(urls.URLWithPasswordForURL(url("smb://u@nas.test:445/other"))),
        QStringLiteral("kc"));
    EXPECT_TRUE(urls.updatePasswordForURL(url("smb://u:pw2@nas.test:445/share")));
    EXPECT_EQ(
        UrlParameters::passwordByReplacingPercentEscapes(urls.URLWithPasswordForURL(url("smb://u@nas.test:445/share"))),
        QStringLiteral("pw2"));
    EXPECT_FALSE(urls.addPasswordForURL(url("smb://u@nas.test/share"))) << "no password";
    EXPECT_TRUE(urls.removePasswordForURL(url("smb://u@nas.test:445/share")));
    EXPECT_TRUE(urls.removePasswordForURL(url("smb://u@nas.test:445/share")));

    const QVariantMap query = MivURLPasswordKeyringService::queryParams(url("smb://u@nas.test/share/"));
    EXPECT_EQ(query.value(QStringLiteral("class")), QStringLiteral("inet"));
    EXPECT_EQ(query.value(QStringLiteral("path")), QStringLiteral("/share"));
    EXPECT_FALSE(query.contains(QStringLiteral("port"))) << "a nil value is left out";

    EXPECT_FALSE(generic.addGenericPassword(QString(), QStringLiteral("svn"), QStringLiteral("u")));
    EXPECT_TRUE(generic.updateGenericPassword(QStringLiteral("p"), QStringLiteral("svn"), QStringLiteral("u")));
    EXPECT_EQ(generic.genericPasswordForService(QStringLiteral("svn"), QStringLiteral("u")), QStringLiteral("p"));
    EXPECT_TRUE(generic.removeGenericPasswordForService(QStringLiteral("svn"), QStringLiteral("u")));
    EXPECT_EQ(generic.genericPasswordForService(QStringLiteral("svn"), QStringLiteral("u")), QString());
}

// --- The Secret Service, inside a keyring of the test's own ---

// Runs only inside the session the test below starts.
TEST(KeyringSecretServiceChild, Rules)
{
    if (qEnvironmentVariable("MIVO_KEYRING_SECRET_SERVICE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the private keyring of KeyringTest.RulesOverTheSecretService";
    const auto store = plat::KeyringSecretServiceStore::create();
    ASSERT_NE(store, nullptr);
    keyringtest::checkKeyringRules(store);
}

TEST(KeyringTest, RulesOverTheSecretService)
{
    if (!plat::KeyringSecretServiceStore::isAvailable())
        GTEST_SKIP() << "built without libsecret (libsecret-1-dev)";
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
        if (!QFile::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    }
    const QString self = plat::Path::fromNative(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8());
    // The keyring is unlocked (and made, in the test's own data folder)
    // before the rules run; the session and the daemon end with them.
    const QString script = QStringLiteral(
        "printf 'keyring-pw\\n' | /usr/bin/gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 97; "
        "exec env MIVO_KEYRING_SECRET_SERVICE_CHILD=1 \"$0\" --gtest_filter=KeyringSecretServiceChild.Rules");
    // A keyring folder of this run's own: an earlier run's items would answer.
    QTemporaryDir keyringHome(mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX"));
    plat::Process session(QStringLiteral("/usr/bin/env"),
                          {QStringLiteral("HOME=") + keyringHome.path(),
                           QStringLiteral("XDG_DATA_HOME=") + keyringHome.path() + QStringLiteral("/.local/share"),
                           QStringLiteral("/usr/bin/dbus-run-session"), QStringLiteral("--"), QStringLiteral("/bin/sh"),
                           QStringLiteral("-c"), script, self});
    session.setOutputMode(plat::Process::OutputMode::Combined);
    ASSERT_TRUE(session.start());
    const QByteArray output = session.readAllOutput();
    session.waitForExit();
    if (session.exitStatus() == 97)
        GTEST_SKIP() << "gnome-keyring-daemon did not start: " << output.constData();
    EXPECT_EQ(session.exitStatus(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace
