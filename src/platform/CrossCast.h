#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#ifndef __GXX_ABI_VERSION
#error "crossCast reads the vtable pointer as the Itanium C++ ABI lays it out"
#endif

namespace plat {

namespace detail {

struct CrossCastSlot
{
    const void* vtable = nullptr;
    std::ptrdiff_t offset = 0;
    bool found = false;
};

} // namespace detail

// dynamic_cast<To*>(from), remembered by the vtable the object holds. A
// cast sideways or one that fails walks the whole class graph of the
// object's type: some two thousand instructions for the items, whose
// interfaces are virtual bases, and a copy asked several such casts of
// every file it moved. Its answer (none, or the distance from the object to
// the base) depends only on that vtable: the ABI gives each complete type,
// each place of a subobject in it and each stage of construction a vtable
// of its own. So each thread keeps the last few answers of each cast.
template <class To, class From>
To* crossCast(From* from)
{
    static_assert(std::is_polymorphic_v<From>);
    static_assert(std::is_const_v<From> == std::is_const_v<To>, "a cast keeps the pointer's constness");
    using Byte = std::conditional_t<std::is_const_v<From>, const char, char>;
    if (!from)
        return nullptr;
    // The vtable pointer opens every polymorphic subobject; read as bytes,
    // which any object's storage may be.
    const void* vtable = nullptr;
    std::memcpy(&vtable, static_cast<const void*>(from), sizeof vtable);

    constexpr std::size_t kSlots = 8;
    thread_local std::array<detail::CrossCastSlot, kSlots> known{};
    thread_local std::size_t next = 0;
    for (const detail::CrossCastSlot& slot : known) {
        if (slot.vtable == vtable)
            return slot.found ? reinterpret_cast<To*>(reinterpret_cast<Byte*>(from) + slot.offset) : nullptr;
    }
    To* to = dynamic_cast<To*>(from);
    detail::CrossCastSlot& slot = known[next++ % kSlots];
    slot.vtable = vtable;
    slot.found = to != nullptr;
    slot.offset = to ? reinterpret_cast<Byte*>(to) - reinterpret_cast<Byte*>(from) : 0;
    return to;
}

} // namespace plat
