/*
 * Runs the shared service manager for a fixed time, takes its records and prints them as a
 * tab-separated table. Descriptions are filled in record by record just before printing, and the
 * manager is stopped once the table is out.
 */
#include "DnsSdCommands.h"
#include "ToolOutput.h"

#include "FileData/NetFileData/MivDnsSdManager.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using fsop::print;

constexpr std::chrono::seconds kBrowsingTime{3};

QString addressesText(const QVariantList& addresses)
{
    QStringList shown;
    for (const QVariant& address : addresses) {
        const QVariantMap entry = address.toMap();
        const QString ip = entry.value(QStringLiteral("ip")).toString();
        // Brackets keep the address apart from the port's colon: type 30 with ip X and port 80
        // gives "[X]:80", another type "X:80".
        const QString host = entry.value(QStringLiteral("type")).toInt() == 30 ? QStringLiteral("[%1]").arg(ip) : ip;
        shown << QStringLiteral("%1:%2").arg(host, entry.value(QStringLiteral("port")).toString());
    }
    return shown.join(QStringLiteral(", "));
}

QString txtText(const MivConnectionDescriptorPtr& descriptor)
{
    QStringList shown;
    // A record without a descriptor gets an empty last column, so the number of columns stays the
    // same.
    if (descriptor) {
        const QVariantMap entries = descriptor->toMap();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            shown << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
    }
    return shown.join(u' ');
}

} // namespace

int dnsSdCommand(int argc, char** argv)
{
    // A different command answers -1 and prints nothing; a wrong option after "bonjour" prints the
    // usage and answers 2.
    if (argc < 2 || qstrcmp(argv[1], "bonjour") != 0)
        return -1;
    bool hidden = false;
    for (int i = 2; i < argc; ++i) {
        if (qstrcmp(argv[i], "--hidden") != 0) {
            std::fputs("usage: mivo-fsop bonjour [--hidden]\n", stderr);
            return 2;
        }
        hidden = true;
    }
    const std::shared_ptr<MivDnsSdManager> manager = MivDnsSdManager::sharedInstance();
    manager->start();
    // Nothing ends the wait early, so each run takes at least these three seconds.
    std::this_thread::sleep_for(kBrowsingTime);
    manager->flush();

    QList<MivServiceDataPtr> records = manager->services().values();
    // The type decides between equal names, so one instance offered under two types prints in a
    // fixed order.
    std::sort(records.begin(), records.end(), [](const MivServiceDataPtr& a, const MivServiceDataPtr& b) {
        return std::pair(a->name(), a->type()) < std::pair(b->name(), b->type());
    });
    print(QStringLiteral("instance\ttype\tdescription\taddresses\ttxt"));
    for (const MivServiceDataPtr& record : std::as_const(records)) {
        if (!hidden && !record->enabled())
            continue;
        manager->updateDescription(*record);
        print(QStringList{record->name(), record->type(), record->typeDescription(), addressesText(record->addresses()),
                          txtText(record->descriptor())}
                  .join(u'\t'));
    }
    manager->stop(false);
    manager->flush();
    return 0;
}
