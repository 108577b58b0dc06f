/*
 * Keeps one table for the whole process in a slot guarded by a lock, and answers with a shared
 * empty table while the slot is null. Both static methods reach the slot through slot(). Callers
 * get a shared pointer, so the table they hold outlives its replacement in the slot.
 */
#include "FileData/NetFileData/IMivBonjourServiceTable.h"

#include "FileData/NetFileData/MivServiceData.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

namespace {

class EmptyTable final : public IMivBonjourServiceTable
{
public:
    QList<std::shared_ptr<MivServiceData>> services() const override { return {}; }
    void updateDescription(MivServiceData&) const override {}
};

struct Slot
{
    plat::Mutex lock;
    std::shared_ptr<IMivBonjourServiceTable> table MIV_GUARDED_BY(lock);
};

Slot& slot()
{
    static plat::NoDestructor<Slot> instance;
    return *instance;
}

} // namespace

void IMivBonjourServiceTable::registerTable(std::shared_ptr<IMivBonjourServiceTable> table)
{
    Slot& registry = slot();
    plat::MutexLock guard(registry.lock);
    registry.table = std::move(table);
}

std::shared_ptr<IMivBonjourServiceTable> IMivBonjourServiceTable::table()
{
    {
        Slot& registry = slot();
        plat::MutexLock guard(registry.lock);
        if (registry.table)
            return registry.table;
    }
    // Made at the first call that finds the slot empty, then shared by later ones.
    static const plat::NoDestructor<std::shared_ptr<IMivBonjourServiceTable>> empty(std::make_shared<EmptyTable>());
    return *empty;
}
