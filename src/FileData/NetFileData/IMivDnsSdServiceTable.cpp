/*
 * Keeps one DNS-SD table for the whole process in a slot guarded by a lock, and answers with a
 * shared empty table while the slot is null. Registering and reading both go through slot(). The
 * returned shared pointer keeps a table alive for its caller after another has replaced it.
 */
#include "FileData/NetFileData/IMivDnsSdServiceTable.h"

#include "FileData/NetFileData/MivServiceData.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

namespace {

class EmptyTable final : public IMivDnsSdServiceTable
{
public:
    QList<std::shared_ptr<MivServiceData>> services() const override { return {}; }
    void updateDescription(MivServiceData&) const override {}
};

struct Slot
{
    plat::Mutex lock;
    std::shared_ptr<IMivDnsSdServiceTable> table MIV_GUARDED_BY(lock);
};

Slot& slot()
{
    static plat::NoDestructor<Slot> instance;
    return *instance;
}

} // namespace

void IMivDnsSdServiceTable::registerTable(std::shared_ptr<IMivDnsSdServiceTable> table)
{
    Slot& registry = slot();
    plat::MutexLock guard(registry.lock);
    registry.table = std::move(table);
}

std::shared_ptr<IMivDnsSdServiceTable> IMivDnsSdServiceTable::table()
{
    {
        Slot& registry = slot();
        plat::MutexLock guard(registry.lock);
        if (registry.table)
            return registry.table;
    }
    // Reached only with the lock released; the static's own initialisation is thread-safe.
    static const plat::NoDestructor<std::shared_ptr<IMivDnsSdServiceTable>> empty(std::make_shared<EmptyTable>());
    return *empty;
}
