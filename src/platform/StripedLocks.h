#pragma once

#include "platform/LockStripes.h"
#include "platform/Mutex.h"
#include "platform/RecursiveMutex.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace plat {

// A fixed table of locks chosen by an object's address. Objects that are
// shared between threads but too numerous for a mutex each (file items)
// guard their fields with the lock of their stripe. Two objects may share a
// stripe, so a holder must never take another stripe lock (or call into
// another object) while holding one: then no lock order can deadlock.
//
// For the thread-safety analysis a stripe is the capability
// forAddress(owner): a field declared MIV_GUARDED_BY(forAddress(this)) (or
// by a member function that answers it) is checked at every direct use.
// read and write reach the field through a member pointer, which the
// analysis does not follow; they take the right stripe themselves.
class StripedLocks
{
public:
    StripedLocks() = delete;

    static constexpr std::size_t kStripeCount = 256;

    // Inline: every read of an item's field chooses its stripe first.
    static Mutex& forAddress(const void* address) { return s_stripes.forAddress(address); }

    // A second table of recursive locks, for an object's monitor: a lock it
    // holds across a few of its own steps. Its holder may take the object's
    // field stripe (forAddress) but never another object's monitor, since
    // two objects may share one.
    static RecursiveMutex& recursiveForAddress(const void* address);

    // Reads a field under its stripe lock and answers a copy.
    template <class Owner, class T>
    static T read(const Owner* owner, T Owner::*field)
    {
        MutexLock lock(forAddress(owner));
        return owner->*field;
    }

    // Replaces a field under its stripe lock. The old value is destroyed
    // after the lock is released: its destructor may run arbitrary code (a
    // released parent item), which must not run under a stripe lock.
    template <class Owner, class T>
    static void write(Owner* owner, T Owner::*field, std::type_identity_t<T> value)
    {
        {
            MutexLock lock(forAddress(owner));
            std::swap(owner->*field, value);
        }
    }

private:
    static LockStripes<Mutex, kStripeCount> s_stripes;
};

} // namespace plat
