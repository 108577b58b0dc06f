#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace plat {

// A shared library the program calls but does not need to start: it is
// opened on the first call to any of its functions, not by the loader.
//
// Each such library is linked through a generated table (see
// cmake/LazyLibrary.cmake): every function the library exports gets a small
// entry point of the same name that jumps through a slot, and an empty slot
// comes here for its address. Start-up then neither maps the library and
// its own dependencies nor binds their symbols, which the loader would
// otherwise do for every library named at link time, used or not.
//
// A library or function that cannot be had ends the process with a message
// naming it, as the loader would have refused to start without it.
//
// Defined here, inline, because each table is its own small library that
// the program's libraries link to (the platform library among them).
class LazyLibrary
{
public:
    // `names` holds every function's name, each ended by a NUL; `offsets`
    // where each starts; `slots` one address per function, zero until
    // looked up.
    constexpr LazyLibrary(const char* soname, const char* names, const std::uint32_t* offsets, void** slots,
                          std::uint32_t count)
        : m_soname(soname), m_names(names), m_offsets(offsets), m_slots(slots), m_count(count)
    {}

    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of function `index`, stored in its slot for later calls.
    // Safe from any thread: two first calls at once both find the same
    // address.
    void* resolve(std::uint32_t index)
    {
        if (index >= m_count)
            std::abort();
        const char* name = m_names + m_offsets[index];
        void* address = ::dlsym(handle(), name);
        if (!address)
            fail("cannot find", name, m_soname);
        // The entry points read the slot without a lock: an aligned pointer
        // store is seen whole, and a caller that still sees it empty only
        // comes here once more.
        __atomic_store_n(&m_slots[index], address, __ATOMIC_RELEASE);
        return address;
    }

    // Whether the library has been opened by this table.
    bool isLoaded() const { return __atomic_load_n(&m_handle, __ATOMIC_ACQUIRE) != nullptr; }

private:
    void* handle()
    {
        std::call_once(m_opened, [this] {
            // Local: its names stay out of the search that every later
            // library load goes through; its own dependencies still find it.
            void* opened = ::dlopen(m_soname, RTLD_LAZY | RTLD_LOCAL);
            if (!opened)
                fail("cannot load", m_soname, nullptr);
            __atomic_store_n(&m_handle, opened, __ATOMIC_RELEASE);
        });
        return m_handle;
    }

    [[noreturn]] static void fail(const char* what, const char* name, const char* soname)
    {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "mivo: %s %s%s%s: %s\n", what, name, soname ? " in " : "", soname ? soname : "",
                     reason ? reason : "not found");
        std::abort();
    }

    const char* m_soname;
    const char* m_names;
    const std::uint32_t* m_offsets;
    void** m_slots;
    std::uint32_t m_count;
    std::once_flag m_opened;
    void* m_handle = nullptr;
};

} // namespace plat
