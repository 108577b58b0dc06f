#include "FileData/NetFileData/MivAvahiServiceDiscovery.h"
#include "FileData/NetFileData/MivDnsSdManager.h"
#include "platform/NotificationBus.h"
#include "support/AvahiNamespace.h"
#include "support/ManualTimerSource.h"
#include "support/RerunAsNobody.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Set in the run inside the namespace.
constexpr const char* kInsideVariable = "MIVO_DNSSD_NAMESPACE";

// What the Avahi daemon of a namespace of its own publishes: an SMB share
// announced through avahi-publish, an NFS export from its service folder.
// Four seconds, set by the protocol: the daemon probes its names for about
// a second before it answers, and a record it multicast within the last
// second is not sent again, so a browse or a resolve often waits for the
// next query, a second later.
TEST(DnsSdNamespace, TheBrowserFindsPublishedServicesWithTheirAddresses)
{
    if (!mivtest::isRerun() || !qEnvironmentVariableIsSet(kInsideVariable)) {
        QString why;
        const auto network = mivtest::AvahiNamespace::start(
            mivtest::TestEnvironment::root() + QStringLiteral("/dnssd"),
            {{QStringLiteral("Mivo Exports"), QStringLiteral("_nfs._tcp"), 2049, {}}}, &why,
            {{QStringLiteral("Mivo Files"), QStringLiteral("_smb._tcp"), 445, {QStringLiteral("path=/share")}}});
        if (!network && why.startsWith(QLatin1String("avahi-publish")))
            FAIL() << why.toStdString();
        if (!network)
            GTEST_SKIP() << "no Avahi daemon in a network namespace here: " << why.toStdString();
        const mivtest::RerunResult result = mivtest::rerunWrapped(
            mivtest::currentTestName(), QStringList{QString::fromLatin1(kInsideVariable) + QStringLiteral("=1")},
            network->wrapper());
        EXPECT_TRUE(result.passed()) << "exit " << result.exitStatus << "\n"
                                     << result.output.toStdString() << "\n--- avahi-daemon:\n"
                                     << network->logText().toStdString();
        return;
    }
    // Never browse on the machine's own network.
    ASSERT_TRUE(mivtest::AvahiNamespace::insideOwnNamespace());

    mivtest::ManualTimerSource timers;
    const auto manager = MivDnsSdManager::create(std::make_shared<MivAvahiServiceDiscovery>(), &timers);
    std::atomic<int> notifications = 0;
    const auto token =
        plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksDnsSdChangedNotification), manager.get(),
                                                    [&](const plat::Notification&) { ++notifications; });
    manager->start();

    const QString filesKey = QStringLiteral("Mivo Files._smb._tcp.");
    const QString exportsKey = QStringLiteral("Mivo Exports._nfs._tcp.");
    const auto found = [&] {
        const QMap<QString, MivServiceDataPtr> table = manager->services();
        const MivServiceDataPtr files = table.value(filesKey);
        return files && !files->addresses().isEmpty() && files->descriptor() && table.contains(exportsKey)
               && notifications > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!found() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(found()) << manager->services().keys().join(u',').toStdString();

    const QMap<QString, MivServiceDataPtr> table = manager->services();
    const MivServiceDataPtr files = table.value(filesKey);
    EXPECT_EQ(files->addresses(),
              (QVariantList{QVariantMap{{QStringLiteral("ip"), QString::fromLatin1(mivtest::AvahiNamespace::kAddress)},
                                        {QStringLiteral("port"), 445},
                                        {QStringLiteral("type"), 2}}}));
    EXPECT_EQ(files->descriptor()->toMap(), (QVariantMap{{QStringLiteral("path"), QStringLiteral("/share")}}));
    EXPECT_EQ(files->toURL(), QUrl(QStringLiteral("smb://169.254.62.1:445")));
    manager->updateDescription(*files);
    EXPECT_EQ(files->typeDescription(), QStringLiteral("Server Message Block over TCP/IP"));
    EXPECT_TRUE(table.value(exportsKey)->addresses().isEmpty()) << "an NFS export is listed, not resolved";
    manager->stop(false);
    manager->flush();
    EXPECT_TRUE(manager->services().isEmpty());
}

} // namespace
