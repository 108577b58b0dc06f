#include "app/plugins/MivSvnDataManager.h"

#include "platform/Mutex.h"

namespace {

struct ProviderSlot
{
    plat::Mutex lock;
    std::function<QStringList()> provider MIV_GUARDED_BY(lock);
};

ProviderSlot& providerSlot()
{
    static ProviderSlot slot;
    return slot;
}

} // namespace

QStringList MivSvnDataManager::availablePlugins()
{
    std::function<QStringList()> current;
    {
        ProviderSlot& slot = providerSlot();
        plat::MutexLock guard(slot.lock);
        current = slot.provider;
    }
    return current ? current() : QStringList();
}

void MivSvnDataManager::setAvailablePluginsProvider(std::function<QStringList()> newProvider)
{
    ProviderSlot& slot = providerSlot();
    plat::MutexLock guard(slot.lock);
    slot.provider = std::move(newProvider);
}
