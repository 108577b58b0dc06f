#pragma once

#include "FileData/MivExec.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/IMivDnsSdServiceTable.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/OperationQueue.h"

#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

namespace placetest {

inline MivServiceDataPtr recordFor(const QString& url)
{
    return MivServiceData::serviceDataForURL(QUrl(url, QUrl::StrictMode), QStringLiteral(""));
}

// A service as browsing finds it: instance name, type with its trailing
// dot, one IPv4 address.
inline MivServiceDataPtr foundService(const QString& name, const QString& type, const QString& ip, int port)
{
    auto record = std::make_shared<MivServiceData>();
    record->setName(name);
    record->setType(type);
    record->setService(MivNetService{QStringLiteral("local."), type, name, {}, {}});
    record->setAddresses(
        {QVariantMap{{QStringLiteral("ip"), ip}, {QStringLiteral("port"), port}, {QStringLiteral("type"), 2}}});
    return record;
}

// The browser's table as a test fills it.
class FakeDnsSdTable : public IMivDnsSdServiceTable
{
public:
    QList<MivServiceDataPtr> services() const override
    {
        std::lock_guard lock(mutex);
        return records;
    }
    void updateDescription(MivServiceData& record) const override
    {
        if (record.service().type.startsWith(QLatin1String("_smb._tcp")))
            record.setTypeDescription(QStringLiteral("Windows file sharing"));
    }

    mutable std::mutex mutex;
    QList<MivServiceDataPtr> records;
};

// Registers a table for the test and takes it away after.
class ScopedDnsSdTable
{
public:
    ScopedDnsSdTable() { IMivDnsSdServiceTable::registerTable(table); }
    ~ScopedDnsSdTable() { IMivDnsSdServiceTable::registerTable(nullptr); }
    ScopedDnsSdTable(const ScopedDnsSdTable&) = delete;
    ScopedDnsSdTable& operator=(const ScopedDnsSdTable&) = delete;

    std::shared_ptr<FakeDnsSdTable> table = std::make_shared<FakeDnsSdTable>();
};

// Roots of a test's own (the shared one belongs to the whole binary). A
// root holds its places and each place holds the root as its parent, so the
// pair lives until the root is emptied, as the program's one root is when
// it quits. These roots are shut down when the test ends, and the places a
// test added after a shutdown are removed; declared after the test's
// settings provider, they are shut down while it is still there.
class TestRoots
{
public:
    TestRoots() = default;
    ~TestRoots()
    {
        for (const auto& root : m_roots) {
            root->shutdown();
            for (const auto& place : root->networkFiles())
                root->removeNetworkFile(place);
        }
    }
    TestRoots(const TestRoots&) = delete;
    TestRoots& operator=(const TestRoots&) = delete;

    // A root with its saved list read.
    std::shared_ptr<MivNetworkRootData> loaded()
    {
        auto root = adopted(MivFileData::makeItem<MivNetworkRootData>());
        MivExec::sharedOperationQueue()->waitUntilAllOperationsAreFinished();
        return root;
    }
    // A root the test made itself, shut down with the others.
    std::shared_ptr<MivNetworkRootData> adopted(std::shared_ptr<MivNetworkRootData> root)
    {
        m_roots.push_back(root);
        return root;
    }

private:
    std::vector<std::shared_ptr<MivNetworkRootData>> m_roots;
};

inline QList<MivFileDataPtr> listing(MivFileData& folder, bool hidden = false)
{
    QList<MivFileDataPtr> children;
    folder.listElementsToArray(children, MivListFilesParams(std::nullopt, hidden), {}, nullptr);
    return children;
}

inline QStringList names(const QList<MivFileDataPtr>& items)
{
    QStringList result;
    for (const auto& item : items)
        result << item->name();
    return result;
}

} // namespace placetest
