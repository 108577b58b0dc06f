#pragma once

#include "FileData/NetFileData/IMivServiceDiscovery.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace mivtest {

// Service discovery whose network is the test: it records the searches and
// resolves it is asked for, and the test makes the reports, on its own
// thread, as a discovery thread would. Types are written as browsed
// ("_smb._tcp"); reported services carry the trailing dot and the domain
// "local.".
class ScriptedServiceDiscovery final : public IMivServiceDiscovery
{
public:
    class ScriptedHandle;

    HandlePtr searchForServicesOfType(const QString& type, const QString& domain,
                                      std::weak_ptr<Delegate> delegate) override;
    HandlePtr resolve(const MivNetService& service, std::weak_ptr<Delegate> delegate) override;

    // The types searched for (the meta-type among them) and the services
    // resolved ("name.type."), while they run, in the order they started.
    QStringList searches() const;
    QStringList resolves() const;

    // The newest search of the type (or resolve of the service) that runs;
    // null when none does. A test that keeps one may report from it after
    // it stopped: a report that was on its way.
    HandlePtr search(const QString& type) const;
    HandlePtr resolver(const QString& name, const QString& type) const;

    // Reports through the newest running search or resolve; false when none
    // runs.
    bool reportType(const QString& type, bool moreComing = false, bool removed = false);
    bool reportService(const QString& name, const QString& type, bool moreComing = false, bool removed = false);
    bool reportResolved(const QString& name, const QString& type, const QList<QByteArray>& addresses,
                        const QByteArray& txtData = QByteArray());
    bool reportTXTRecord(const QString& name, const QString& type, const QByteArray& txtData);

    // Reports from the given handle, running or not.
    static void reportFrom(const HandlePtr& handle, const MivNetService& service, bool moreComing, bool removed);
    static void resolvedFrom(const HandlePtr& handle, const MivNetService& service);

    static MivNetService service(const QString& name, const QString& type);
    // Socket addresses as the system gives them.
    static QByteArray ipv4(const char* address, quint16 port);
    static QByteArray ipv6(const char* address, quint16 port);

private:
    mutable std::mutex m_mutex;
    // In the order started.
    QList<std::shared_ptr<ScriptedHandle>> m_searches;
    QList<std::shared_ptr<ScriptedHandle>> m_resolves;
};

} // namespace mivtest
