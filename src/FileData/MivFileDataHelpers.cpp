#include "FileData/MivFileDataHelpers.h"

#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataOpener.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <utility>

namespace {

// Written at start-up, read from every thread afterwards. A weak_ptr copied
// while another thread replaces it is a data race, so the slots take a lock
// (tests register and clear them at any time).
struct Registry
{
    plat::Mutex mutex;
    std::weak_ptr<IMivFileDataGuiHandler> guiHandler MIV_GUARDED_BY(mutex);
    std::weak_ptr<IMivFileDataPropertiesProvider> propertiesProvider MIV_GUARDED_BY(mutex);
    std::weak_ptr<MivFileDataOpener> opener MIV_GUARDED_BY(mutex);
};

Registry& registry()
{
    static plat::NoDestructor<Registry> instance;
    return *instance;
}

// A slot is named by its member, so the registry's lock is held where it is
// reached.
template <class T>
void store(std::weak_ptr<T> Registry::*slot, const std::shared_ptr<T>& value)
{
    Registry& entries = registry();
    plat::MutexLock lock(entries.mutex);
    entries.*slot = value;
}

template <class T>
std::shared_ptr<T> load(std::weak_ptr<T> Registry::*slot)
{
    Registry& entries = registry();
    plat::MutexLock lock(entries.mutex);
    return (entries.*slot).lock();
}

} // namespace

void MivFileDataHelpers::registerFileDataGuiHandler(std::shared_ptr<IMivFileDataGuiHandler> handler)
{
    store(&Registry::guiHandler, handler);
}

void MivFileDataHelpers::registerFileDataPropertiesProvider(std::shared_ptr<IMivFileDataPropertiesProvider> provider)
{
    store(&Registry::propertiesProvider, provider);
}

void MivFileDataHelpers::registerFileDataOpener(std::shared_ptr<MivFileDataOpener> opener)
{
    store(&Registry::opener, opener);
}

std::shared_ptr<IMivFileDataGuiHandler> MivFileDataHelpers::fileDataGuiHandler()
{
    if (!MivErrorPresenter::userMayBeAsked()) {
        MIV_LOG_INFO(QStringLiteral("Nothing asked of the user: the work was abandoned"));
        return nullptr;
    }
    return load(&Registry::guiHandler);
}

std::shared_ptr<IMivFileDataPropertiesProvider> MivFileDataHelpers::fileDataPropertiesProvider()
{
    return load(&Registry::propertiesProvider);
}

std::shared_ptr<MivFileDataOpener> MivFileDataHelpers::fileDataOpener() { return load(&Registry::opener); }
