#include "FileData/MivItemHooks.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/keychain/Keychain.h"
#include "FileData/keychain/KeychainFunctions.h"
#include "FileData/ItemTestSupport.h"
#include "FileData/keychain/MivKeychain.h"
#include "KeychainRules.h"
#include "platform/KeychainFileStore.h"
#include "platform/KeychainSecretServiceStore.h"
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

using keychaintest::storedPassword;
using keychaintest::url;

QString freshFolder(const QTemporaryDir& dir) { return dir.path() + QStringLiteral("/mivo-keyring"); }

// Makes the process's default store a file store in a folder of the test.
class ScopedDefaultStore
{
public:
    ScopedDefaultStore() { plat::KeychainStore::setDefaultStore(std::make_shared<plat::KeychainFileStore>(folder())); }
    ~ScopedDefaultStore() { plat::KeychainStore::setDefaultStore(nullptr); }
    ScopedDefaultStore(const ScopedDefaultStore&) = delete;
    ScopedDefaultStore& operator=(const ScopedDefaultStore&) = delete;

    QString folder() const { return freshFolder(m_dir); }

private:
    QTemporaryDir m_dir{mivtest::TestEnvironment::root() + QStringLiteral("/keychain-XXXXXX")};
};

TEST(KeychainTest, RulesOverTheFileStore)
{
    QTemporaryDir dir(mivtest::TestEnvironment::root() + QStringLiteral("/keychain-XXXXXX"));
    keychaintest::checkKeychainRules(std::make_shared<plat::KeychainFileStore>(freshFolder(dir)));
}

TEST(KeychainTest, TrimmedPath)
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
        EXPECT_EQ(Keychain::trimmedPath(item.path), item.trimmed) << item.path.toStdString();
        EXPECT_EQ(MivURLPasswordKeychainService::trimmedPath(item.path), item.trimmed);
    }
    EXPECT_TRUE(Keychain::trimmedPath(QString()).isNull());
}

TEST(KeychainTest, ProtocolCodes)
{
    const struct
    {
        const char* scheme;
        quint32 code;
    } cases[] = {
        {"afp", 0x61667020}, {"smb", 0x736d6220}, {"http", 0x68747470}, {"https", 0x68747073}, {"ftp", 0x66747020},
        {"ftps", 0x66747073}, {"ssh", 0x73736820}, {"SSH", 0x73736820}, {"Https", 0x68747073}, {"samba", 0},
        {"sftp", 0}, {"file", 0}, {"", 0}, {"ftp ", 0},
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

TEST(KeychainTest, AddressFunctionsReadTheFamily)
{
    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(2121);
    ASSERT_EQ(inet_pton(AF_INET, "192.168.10.7", &v4.sin_addr), 1);
    sockaddr_in6 v6 {};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(548);
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::1:2", &v6.sin6_addr), 1);
    sockaddr_un local {};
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
class FailingStore : public plat::KeychainStore
{
public:
    qint32 findInternetPassword(const plat::KeychainInternetKey&, QByteArray*) override { return plat::osstatus::errSecIO; }
    qint32 addInternetPassword(const plat::KeychainInternetKey&, const QByteArray&) override { return plat::osstatus::errSecIO; }
    qint32 modifyInternetPassword(const plat::KeychainInternetKey&, const QByteArray&) override { return plat::osstatus::errSecIO; }
    qint32 deleteInternetPassword(const plat::KeychainInternetKey&) override { return plat::osstatus::errSecIO; }
    qint32 findGenericPassword(const plat::KeychainGenericKey&, QByteArray*) override { return plat::osstatus::errSecIO; }
    qint32 addGenericPassword(const plat::KeychainGenericKey&, const QByteArray&) override { return plat::osstatus::errSecIO; }
    qint32 modifyGenericPassword(const plat::KeychainGenericKey&, const QByteArray&) override { return plat::osstatus::errSecIO; }
    qint32 deleteGenericPassword(const plat::KeychainGenericKey&) override { return plat::osstatus::errSecIO; }
    QString location() const override { return QString(); }
};

TEST(KeychainTest, LogLinesNameTheItemNeverThePassword)
{
    QTemporaryDir dir(mivtest::TestEnvironment::root() + QStringLiteral("/keychain-XXXXXX"));
    const Keychain keychain(std::make_shared<plat::KeychainFileStore>(freshFolder(dir)));
    const Keychain failing(std::make_shared<FailingStore>());
    const char* const password = "Pa55-w0rd";
    ScopedDefaultStore defaultStore;
    mivtest::CapturedLog log;
    for (const Keychain* each : {&keychain, &failing}) {
        each->addPasswordForURL(url("ftp://tester:Pa55-w0rd@127.0.0.1:2121/pub/"));
        each->updatePasswordForURL(url("ftp://tester:Pa55-w0rd@127.0.0.1:2121/pub"));
        each->URLWithPasswordForURL(url("ftp://tester@127.0.0.1:2121/pub"));
        each->removePasswordForURL(url("ftp://tester@127.0.0.1:2121/pub"));
        each->addGenericPassword(QString::fromLatin1(password), QStringLiteral("SSH"), QStringLiteral("/key"));
        each->updateGenericPassword(QString::fromLatin1(password), QStringLiteral("SSH"), QStringLiteral("/key"));
        each->genericPasswordForService(QStringLiteral("SSH"), QStringLiteral("/key"));
    }
    MivKeychain services;
    services.url().addPasswordForURL(url("ftp://tester:Pa55-w0rd@127.0.0.1/pub"));
    services.url().URLWithPasswordForURL(url("ftp://tester@127.0.0.1/pub"));
    const QStringList lines = log.textsWithLevel();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1String(password))) << line.toStdString();

    const QString info = QString::number(int(plat::LogLevel::Info));
    for (const char* expected : {
             "addPasswordForURL: Internet password added to Keychain for \"tester@127.0.0.1/pub\"",
             "updatePasswordForURL: Internet password updated to Keychain for \"tester@127.0.0.1/pub\"",
             "URLWithPasswordForURL: Internet password retrieved from Keychain for \"tester@127.0.0.1/pub\"",
             "removePasswordForURL: Internet password removed from Keychain for \"tester@127.0.0.1/pub\"",
             "addPasswordForURL: Failed adding Internet password for \"tester@127.0.0.1/pub\" (error -36: \"I/O error.\")",
             "URLWithPasswordForURL: Failed retrieving Internet password for \"tester@127.0.0.1/pub\" (error -36: \"I/O error.\")",
             "removePasswordForURL: Failed deleting Internet password for \"tester@127.0.0.1/pub\" (error -36: \"I/O error.\")",
         }) {
        EXPECT_TRUE(lines.contains(info + QLatin1Char(' ') + QString::fromLatin1(expected))) << expected << "\n"
                                                                                             << lines.join('\n').toStdString();
    }
    EXPECT_TRUE(lines.contains(info + QStringLiteral(" Default keychain path: ") + defaultStore.folder()));
}

TEST(KeychainTest, StartUpHooksKeepRememberedPasswords)
{
    ScopedDefaultStore defaultStore;
    itemtest::ScopedHooks hooks;
    MivFileDataManager::registerHooks();
    MivItemHooks::updatePasswordForURL(url("ftp://tester:remembered@127.0.0.1:2121/pub"));
    EXPECT_EQ(storedPassword(*Keychain::sharedKeychain(), "ftp://tester@127.0.0.1:2121/pub/"), QStringLiteral("remembered"));
}

TEST(KeychainTest, ItemDictionaryServicesShareTheStore)
{
    ScopedDefaultStore defaultStore;
    MivURLPasswordKeychainService& urls = MivKeychain::urlKeychain();
    MivGenericPasswordKeychainService& generic = MivKeychain::genericKeychain();
    EXPECT_EQ(&urls, &MivKeychain::sharedKeychain().url());

    EXPECT_TRUE(urls.addPasswordForURL(url("smb://u:pw@nas.test:445/share/")));
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(urls.URLWithPasswordForURL(url("smb://u@nas.test:445/share"))),
              QStringLiteral("pw"));
    // No protocol in these queries: they find what the keychain stored with one.
    ASSERT_TRUE(Keychain::sharedKeychain()->addPasswordForURL(url("smb://u:kc@nas.test:445/other")));
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(urls.URLWithPasswordForURL(url("smb://u@nas.test:445/other"))),
              QStringLiteral("kc"));
    EXPECT_TRUE(urls.updatePasswordForURL(url("smb://u:pw2@nas.test:445/share")));
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(urls.URLWithPasswordForURL(url("smb://u@nas.test:445/share"))),
              QStringLiteral("pw2"));
    EXPECT_FALSE(urls.addPasswordForURL(url("smb://u@nas.test/share"))) << "no password";
    EXPECT_TRUE(urls.removePasswordForURL(url("smb://u@nas.test:445/share")));
    EXPECT_TRUE(urls.removePasswordForURL(url("smb://u@nas.test:445/share")));

    const QVariantMap query = MivURLPasswordKeychainService::queryParams(url("smb://u@nas.test/share/"));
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
TEST(KeychainSecretServiceChild, Rules)
{
    if (qEnvironmentVariable("MIVO_KEYCHAIN_SECRET_SERVICE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the private keyring of KeychainTest.RulesOverTheSecretService";
    const auto store = plat::KeychainSecretServiceStore::create();
    ASSERT_NE(store, nullptr);
    keychaintest::checkKeychainRules(store);
}

TEST(KeychainTest, RulesOverTheSecretService)
{
    if (!plat::KeychainSecretServiceStore::isAvailable())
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
        "exec env MIVO_KEYCHAIN_SECRET_SERVICE_CHILD=1 \"$0\" --gtest_filter=KeychainSecretServiceChild.Rules");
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
