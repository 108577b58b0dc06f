#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include "app/views/MivFileManagerServices.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "platform/Path.h"
#include "platform/Process.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct RecordedCall
{
    QString member;
    QStringList uris;
    QString startupId;
};

// A stand-in for the desktop's file manager: records the calls it gets.
class RecordingFileManager final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() != QLatin1String(MivFileManagerServices::kInterface) || arguments.size() != 2)
            return false;
        calls.push_back({message.member(), arguments[0].toStringList(), arguments[1].toString()});
        connection.send(message.createReply());
        return true;
    }
    std::vector<RecordedCall> calls;
};

class MivFileManagerServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivFileDataManager::registerHooks();
        m_file = mivtest::TestEnvironment::root() + QLatin1Char('/') + plat::Path::fromNative(QByteArray("r\xE9vel.txt"));
        const int fd = ::open(plat::Path::toNative(m_file).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    void TearDown() override { MivFileManagerServices::resetConnection(); }

    QString m_file;
};

TEST_F(MivFileManagerServicesTest, RevealAndShowInfoCallTheFileManagerInterface)
{
    mivtest::PrivateSessionBus bus;
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon could not be started (scripts/install-deps --with-tests installs it)";

    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-file-manager"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-client"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(client.isConnected());
    RecordingFileManager manager;
    ASSERT_TRUE(service.registerVirtualObject(QLatin1String(MivFileManagerServices::kPath), &manager));
    ASSERT_TRUE(service.registerService(QLatin1String(MivFileManagerServices::kService)));
    MivFileManagerServices::setConnection(client);

    const MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForString(m_file, true);
    ASSERT_NE(item, nullptr);
    MivFileManagerServices::revealDataFileInFileManager(item);
    MivFileManagerServices::showItemPropertiesFor(item);
    ASSERT_TRUE(mivtest::waitUntil([&] { return manager.calls.size() == 2; }));

    const QString uri = plat::Path::toFileUrl(m_file);
    EXPECT_EQ(manager.calls[0].member, QStringLiteral("ShowItems"));
    EXPECT_EQ(manager.calls[0].uris, QStringList{uri});
    EXPECT_TRUE(uri.contains(QStringLiteral("r%E9vel.txt"))) << qPrintable(uri);
    EXPECT_EQ(manager.calls[1].member, QStringLiteral("ShowItemProperties"));
    EXPECT_EQ(manager.calls[1].uris, QStringList{uri});

    // Items the services cannot handle send nothing.
    MivFileManagerServices::revealDataFileInFileManager(nullptr);
    MivFileManagerServices::showItemPropertiesFor(nullptr);
    MivFileManagerServices::revealDataFileInFileManager(item);
    ASSERT_TRUE(mivtest::waitUntil([&] { return manager.calls.size() == 3; }));

    service.unregisterService(QLatin1String(MivFileManagerServices::kService));
    service.unregisterObject(QLatin1String(MivFileManagerServices::kPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("mivo-test-file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("mivo-test-client"));
}

TEST_F(MivFileManagerServicesTest, WithoutABusTheCallsDoNothing)
{
    MivFileManagerServices::setConnection(QDBusConnection(QStringLiteral("mivo-test-no-bus")));
    const MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForString(m_file, true);
    ASSERT_NE(item, nullptr);
    MivFileManagerServices::revealDataFileInFileManager(item);
    MivFileManagerServices::showItemPropertiesFor(item);
    SUCCEED();
}

} // namespace
