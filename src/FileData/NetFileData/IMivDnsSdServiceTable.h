#pragma once

#include <QList>

#include <memory>

class MivServiceData;

// The table of services that browsing the local network found, as the
// DNS-SD root and the network places read it. The browser registers itself
// at start-up; until then (and on a machine that browses nothing) the table
// is empty and describes nothing.
class IMivDnsSdServiceTable
{
public:
    virtual ~IMivDnsSdServiceTable() = default;

    // A snapshot of the found services' records, taken under the table's own
    // lock: callers work on it without holding anything of the table.
    virtual QList<std::shared_ptr<MivServiceData>> services() const = 0;
    // Gives the record the readable description of its service type.
    virtual void updateDescription(MivServiceData& record) const = 0;

    // Null empties the slot (the empty table answers again).
    static void registerTable(std::shared_ptr<IMivDnsSdServiceTable> table);
    // The registered table, or the empty one; never null.
    static std::shared_ptr<IMivDnsSdServiceTable> table();
};
