#pragma once

#include "FileData/NetFileData/MivNetService.h"

#include <QByteArray>
#include <QString>

#include <memory>

// DNS-SD discovery as the service browser uses it: searches for services of
// a type (the meta-type "_services._dns-sd._udp." searches for the types
// present on the network) and resolves of found services. The Avahi client
// is the real one; tests script one of their own.
//
// Reports reach the delegate on the discovery's own thread, never the
// caller's: a delegate hands them on and returns. Every report names the
// search or resolve it comes from; once stop() has returned, that one
// reports no more. Calls come from one sequence at a time and never from
// inside a report.
class IMivServiceDiscovery
{
public:
    // One running search or resolve. Stopped when told or when the last
    // reference goes.
    class Handle
    {
    public:
        virtual ~Handle() = default;
        virtual void stop() = 0;
    };
    using HandlePtr = std::shared_ptr<Handle>;

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        // Services (or, from the meta-type search, types) found or gone.
        // moreComing true: more reports of this burst follow at once. Found
        // services carry the type with a trailing dot ("_smb._tcp."), as
        // browsed; a type found by the meta-type search comes as a service
        // named after its first label ("_smb") of the type "_tcp.local.".
        virtual void didFindService(const HandlePtr& browser, const MivNetService& service, bool moreComing) = 0;
        virtual void didRemoveService(const HandlePtr& browser, const MivNetService& service, bool moreComing) = 0;
        // The service with every address learnt so far (socket addresses as
        // the system gives them) and its current TXT record.
        virtual void didResolveAddress(const HandlePtr& resolver, const MivNetService& service) = 0;
        // The TXT record changed (wire form: length-prefixed strings); the
        // service carries it decoded too.
        virtual void didUpdateTXTRecordData(const HandlePtr& resolver, const MivNetService& service,
                                            const QByteArray& txtData) = 0;
    };

    // The meta-type of the search for service types.
    static constexpr const char* kServiceTypesQuery = "_services._dns-sd._udp.";

    virtual ~IMivServiceDiscovery() = default;

    // An empty domain searches the default browsing domains. Never null: a
    // search that cannot start reports nothing.
    virtual HandlePtr searchForServicesOfType(const QString& type, const QString& domain,
                                              std::weak_ptr<Delegate> delegate) = 0;
    // Resolves until stopped (no time-out), reporting every address learnt.
    // Never null.
    virtual HandlePtr resolve(const MivNetService& service, std::weak_ptr<Delegate> delegate) = 0;
};
