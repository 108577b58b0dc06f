/*
 * Defines the two stripe tables: field locks are constant-initialized, while the recursive ones
 * are built on first use.
 */
#include "platform/StripedLocks.h"

namespace plat {

constinit LockStripes<Mutex, StripedLocks::kStripeCount> StripedLocks::s_stripes;

RecursiveMutex& StripedLocks::recursiveForAddress(const void* address)
{
    static LockStripes<RecursiveMutex, kStripeCount> table;
    return table.forAddress(address);
}

} // namespace plat
