#include "platform/KeyringFileStore.h"
#include "platform/KeyringSecretServiceStore.h"
#include "platform/KeyringStore.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace plat;

constexpr const char* kChildVariable = "MIVO_KEYRING_SELECTION_CHILD";
constexpr const char* kChildTest = "--gtest_filter=KeyringStoreSelectionChild.TakesTheStoreAskedFor";

KeyringInternetKey placeKey()
{
    return {QStringLiteral("ftp.test"), QStringLiteral("me"), QStringLiteral("/pub"), 2121,
            keyringFourCharCode("ftp ")};
}
KeyringInternetKey laterKey()
{
    return {QStringLiteral("dav.test"), QStringLiteral("me"), QStringLiteral("/"), 0, keyringFourCharCode("htps")};
}
KeyringGenericKey phraseKey() { return {QStringLiteral("SSH"), QStringLiteral("/home/me/.ssh/id_ed25519")}; }

bool storeHasFile(const char* name)
{
    return QFile::exists(KeyringFileStore::defaultFolder() + QLatin1Char('/') + QLatin1String(name));
}

QString self() { return Path::fromNative(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8()); }

// Runs only in the processes the tests below start: with passwords kept
// before in the file store, the process's store is the one expected
// ("secret-service" or "file"), what the file store held is found through
// it, and a new password goes where it should.
TEST(KeyringStoreSelectionChild, TakesTheStoreAskedFor)
{
    const QString expected = qEnvironmentVariable(kChildVariable);
    if (expected.isEmpty())
        GTEST_SKIP() << "runs in the processes of KeyringStoreSelectionTest";
    KeyringFileStore files(KeyringFileStore::defaultFolder());
    ASSERT_EQ(files.addInternetPassword(placeKey(), "place-pw"), osstatus::errSecSuccess);
    ASSERT_EQ(files.addGenericPassword(phraseKey(), "phrase-pw"), osstatus::errSecSuccess);

    const std::shared_ptr<KeyringStore> store = KeyringStore::defaultStore();
    QByteArray found;
    ASSERT_EQ(store->findInternetPassword(placeKey(), &found), osstatus::errSecSuccess);
    EXPECT_EQ(found, "place-pw");
    ASSERT_EQ(store->findGenericPassword(phraseKey(), &found), osstatus::errSecSuccess);
    EXPECT_EQ(found, "phrase-pw");
    ASSERT_EQ(store->addInternetPassword(laterKey(), "later-pw"), osstatus::errSecSuccess);

    std::vector<KeyringRecord> left;
    ASSERT_EQ(files.allItems(&left), osstatus::errSecSuccess);
    if (expected == QLatin1String("secret-service")) {
        const auto service = KeyringSecretServiceStore::create();
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(store->location(), service->location());
        // Moved, not copied: no secret and no key stays in the folder.
        EXPECT_TRUE(left.empty());
        EXPECT_FALSE(storeHasFile(KeyringFileStore::kItemsFileName));
        EXPECT_FALSE(storeHasFile(KeyringFileStore::kKeyFileName));
        // Any client of the service finds them.
        for (const KeyringInternetKey& key : {placeKey(), laterKey()})
            EXPECT_EQ(service->findInternetPassword(key, nullptr), osstatus::errSecSuccess) << key.server.toStdString();
        EXPECT_EQ(service->findGenericPassword(phraseKey(), nullptr), osstatus::errSecSuccess);
    } else {
        ASSERT_EQ(expected, QLatin1String("file"));
        EXPECT_EQ(store->location(), files.location());
        EXPECT_EQ(left.size(), 3u);
        EXPECT_TRUE(storeHasFile(KeyringFileStore::kKeyFileName));
    }
}

struct ChildRun
{
    int status = -1;
    QByteArray output;
};

// Runs the test binary's child test through /usr/bin/env with the
// arguments given before it (variables to set, "-u NAME" to unset).
ChildRun runChild(const QStringList& environment, const QString& expected)
{
    QStringList arguments = environment;
    arguments << QStringLiteral("MIVO_KEYRING=") << QStringLiteral("%1=%2").arg(QLatin1String(kChildVariable), expected)
              << self() << QString::fromLatin1(kChildTest);
    Process child(QStringLiteral("/usr/bin/env"), arguments);
    child.setOutputMode(Process::OutputMode::Combined);
    ChildRun run;
    if (!child.start())
        return run;
    run.output = child.readAllOutput();
    child.waitForExit();
    run.status = child.exitStatus();
    return run;
}

// Without a Secret Service that answers, the file store keeps the
// passwords: no session bus, a bus address nobody listens on, and a bus on
// which no Secret Service runs or can be started.
TEST(KeyringStoreSelectionTest, TheFileStoreWhenNoSecretServiceAnswers)
{
    mivtest::PrivateSessionBus bare(QStringLiteral("bus-without-services"), mivtest::PrivateSessionBus::Services::None);
    if (!bare.running())
        GTEST_SKIP() << "dbus-daemon could not be started (scripts/install-deps --with-tests installs it)";
    struct Case
    {
        const char* what;
        QStringList environment;
    };
    const Case cases[] = {
        {"no session bus", {QStringLiteral("-u"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS")}},
        {"nobody listens",
         {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + mivtest::TestEnvironment::root()
          + QStringLiteral("/no-bus-here")}},
        {"a bus without a Secret Service", {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bare.address()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = runChild(c.environment, QStringLiteral("file"));
        EXPECT_EQ(run.status, 0) << run.output.constData();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    }
}

// A real Secret Service (gnome-keyring-daemon in a session of the test's
// own): it keeps the passwords and takes over what the file store held;
// MIVO_KEYRING=file still chooses the file store.
TEST(KeyringStoreSelectionTest, TheSecretServiceWhenOneAnswers)
{
    if (!KeyringSecretServiceStore::isAvailable())
        GTEST_SKIP() << "built without libsecret (libsecret-1-dev)";
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
        if (!QFile::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    }
    // The keyring is made and unlocked before the children run; the session
    // and the daemon end with them.
    const QString script = QStringLiteral("printf 'keyring-pw\\n' | /usr/bin/gnome-keyring-daemon --unlock "
                                          "--components=secrets >/dev/null || exit 97; "
                                          "env MIVO_KEYRING= %1=secret-service \"$0\" %2 || exit 1; "
                                          "exec env MIVO_KEYRING=file %1=file \"$0\" %2")
                               .arg(QLatin1String(kChildVariable), QLatin1String(kChildTest));
    QTemporaryDir keyringHome(mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX"));
    Process session(QStringLiteral("/usr/bin/env"),
                    {QStringLiteral("HOME=") + keyringHome.path(),
                     QStringLiteral("XDG_DATA_HOME=") + keyringHome.path() + QStringLiteral("/.local/share"),
                     QStringLiteral("/usr/bin/dbus-run-session"), QStringLiteral("--"), QStringLiteral("/bin/sh"),
                     QStringLiteral("-c"), script, self()});
    session.setOutputMode(Process::OutputMode::Combined);
    ASSERT_TRUE(session.start());
    const QByteArray output = session.readAllOutput();
    session.waitForExit();
    if (session.exitStatus() == 97)
        GTEST_SKIP() << "gnome-keyring-daemon did not start: " << output.constData();
    EXPECT_EQ(session.exitStatus(), 0) << output.constData();
    EXPECT_EQ(output.count("[  PASSED  ] 1 test"), 2) << output.constData();
}

// The probe: a bus that starts the installed Secret Service on demand
// answers; one without it, an address nobody listens on and no address do
// not. The runtime folder's bus socket is the session bus when no address
// is set.
TEST(KeyringStoreSelectionTest, TheProbeAsksTheBus)
{
    if (!KeyringSecretServiceStore::isAvailable())
        GTEST_SKIP() << "built without libsecret (libsecret-1-dev)";
    mivtest::PrivateSessionBus bare(QStringLiteral("probe-bare"), mivtest::PrivateSessionBus::Services::None);
    if (!bare.running())
        GTEST_SKIP() << "dbus-daemon could not be started (scripts/install-deps --with-tests installs it)";
    EXPECT_FALSE(KeyringSecretServiceStore::answersOn(bare.address(), 5000));
    EXPECT_FALSE(KeyringSecretServiceStore::answersOn(
        QStringLiteral("unix:path=") + mivtest::TestEnvironment::root() + QStringLiteral("/no-bus-here"), 5000));
    EXPECT_FALSE(KeyringSecretServiceStore::answersOn(QString(), 5000));
    if (QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.freedesktop.secrets.service"))) {
        mivtest::PrivateSessionBus desktop(QStringLiteral("probe-desktop"));
        ASSERT_TRUE(desktop.running());
        // Starting the service may take a while on a loaded machine.
        EXPECT_TRUE(KeyringSecretServiceStore::answersOn(desktop.address(), 25000));
    }

    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "the environment names a session bus";
    EXPECT_EQ(KeyringSecretServiceStore::sessionBusAddress(), QString());
    const QByteArray path = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(KeyringSecretServiceStore::sessionBusAddress(), QStringLiteral("unix:path=") + QString::fromUtf8(path));
    ::close(fd);
    ::unlink(path.constData());
}

} // namespace
