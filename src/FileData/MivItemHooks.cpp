/*
 * Keeps one process-wide set of replaceable callbacks through which lower-level item code reaches
 * services registered from above. The setters swap a callback in through store(), and the calls
 * fetch a copy through load() and then run it with no lock held. One mutex covers all the slots,
 * but it is held only for the swap or the copy, so a slow callback blocks neither other callers
 * nor the setters.
 */
#include "FileData/MivItemHooks.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

namespace {

// Set at start-up (and by tests at any time), read from every thread: a
// std::function copied while another thread replaces it is a data race, so
// reads copy the hook under the lock and call it outside.
struct Hooks
{
    plat::Mutex mutex;
    MivItemHooks::MakeInstanceForURL makeInstanceForURL MIV_GUARDED_BY(mutex);
    MivItemHooks::RootData rootData MIV_GUARDED_BY(mutex);
    MivItemHooks::DriveVolumeDescription driveVolumeDescription MIV_GUARDED_BY(mutex);
    MivItemHooks::MountedShareBaseURL mountedShareBaseURL MIV_GUARDED_BY(mutex);
    MivItemHooks::FastFolderSizeAtURL fastFolderSizeAtURL MIV_GUARDED_BY(mutex);
    MivItemHooks::RealParentForData realParentForData MIV_GUARDED_BY(mutex);
    MivItemHooks::IsLocalVolumeForURL isLocalVolumeForURL MIV_GUARDED_BY(mutex);
    MivItemHooks::UpdatePasswordForURL updatePasswordForURL MIV_GUARDED_BY(mutex);
};

Hooks& hooks()
{
    // Built on first use, which C++ makes thread-safe, so a setter running during static
    // initialisation already finds the mutex constructed.
    static plat::NoDestructor<Hooks> instance;
    return *instance;
}

// F is deduced from both the slot and the hook, so the two must have exactly the same
// std::function type; a bare lambda would not compile here.
template <class F>
void store(F Hooks::*slot, F hook)
{
    // Declared before the locked block so that it outlives the lock: destroying captured objects
    // can run arbitrary code, even a call back into these hooks.
    F old;
    {
        plat::MutexLock lock(hooks().mutex);
        old = std::exchange(hooks().*slot, std::move(hook));
    }
    // The old hook (and what it captured) goes away outside the lock.
}

// The returned copy is made before the lock is released. A caller may therefore still be running
// the previous hook after a setter has returned, so a hook must own or otherwise keep alive what
// it uses.
template <class F>
F load(F Hooks::*slot)
{
    plat::MutexLock lock(hooks().mutex);
    return hooks().*slot;
}

} // namespace

void MivItemHooks::setMakeInstanceForURL(MakeInstanceForURL hook) { store(&Hooks::makeInstanceForURL, std::move(hook)); }
void MivItemHooks::setRootData(RootData hook) { store(&Hooks::rootData, std::move(hook)); }
void MivItemHooks::setDriveVolumeDescription(DriveVolumeDescription hook) { store(&Hooks::driveVolumeDescription, std::move(hook)); }
void MivItemHooks::setMountedShareBaseURL(MountedShareBaseURL hook) { store(&Hooks::mountedShareBaseURL, std::move(hook)); }
void MivItemHooks::setFastFolderSizeAtURL(FastFolderSizeAtURL hook) { store(&Hooks::fastFolderSizeAtURL, std::move(hook)); }
void MivItemHooks::setRealParentForData(RealParentForData hook) { store(&Hooks::realParentForData, std::move(hook)); }
void MivItemHooks::setIsLocalVolumeForURL(IsLocalVolumeForURL hook) { store(&Hooks::isLocalVolumeForURL, std::move(hook)); }
void MivItemHooks::setUpdatePasswordForURL(UpdatePasswordForURL hook) { store(&Hooks::updatePasswordForURL, std::move(hook)); }

MivFileDataPtr MivItemHooks::makeInstanceForURL(const QUrl& url, bool withRefresh)
{
    const auto hook = load(&Hooks::makeInstanceForURL);
    // Calling an empty std::function throws, hence the test before the call here and in the
    // functions below.
    return hook ? hook(url, withRefresh) : nullptr;
}

MivFileDataPtr MivItemHooks::rootData(const MivFileDataPtr& item)
{
    const auto hook = load(&Hooks::rootData);
    return hook ? hook(item) : nullptr;
}

QVariantMap MivItemHooks::driveVolumeDescription(const QUrl& url)
{
    const auto hook = load(&Hooks::driveVolumeDescription);
    return hook ? hook(url) : QVariantMap();
}

// Only a snapshot: the hook may be cleared before the caller goes on to use it.
bool MivItemHooks::hasDriveVolumeDescription() { return static_cast<bool>(load(&Hooks::driveVolumeDescription)); }

std::optional<QUrl> MivItemHooks::mountedShareBaseURL(const MivFileData& item)
{
    const auto hook = load(&Hooks::mountedShareBaseURL);
    return hook ? hook(item) : std::nullopt;
}

quint64 MivItemHooks::fastFolderSizeAtURL(const QUrl& url, const std::shared_ptr<IMivCalculateSizeDelegate>& delegate,
                                          quint64* allocatedSize)
{
    const auto hook = load(&Hooks::fastFolderSizeAtURL);
    return hook ? hook(url, delegate, allocatedSize) : 0;
}

// Lets a caller tell a missing calculator from a folder whose size really is 0.
bool MivItemHooks::hasFastFolderSizeAtURL() { return static_cast<bool>(load(&Hooks::fastFolderSizeAtURL)); }

std::optional<MivFileDataPtr> MivItemHooks::realParentForData(const MivFileDataPtr& folder, const MivFileDataPtr& item)
{
    const auto hook = load(&Hooks::realParentForData);
    return hook ? hook(folder, item) : std::nullopt;
}

std::optional<bool> MivItemHooks::isLocalVolumeForURL(const QUrl& url)
{
    const auto hook = load(&Hooks::isLocalVolumeForURL);
    return hook ? hook(url) : std::nullopt;
}

void MivItemHooks::updatePasswordForURL(const QUrl& url)
{
    if (const auto hook = load(&Hooks::updatePasswordForURL))
        hook(url);
}
