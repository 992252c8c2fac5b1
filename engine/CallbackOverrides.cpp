#include "engine/CallbackOverrides.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/Component.h"

namespace virel {

#if defined(__GNUC__) && !defined(_MSC_VER)
namespace {

// A pointer to a member function as the Itanium ABI lays it out. For a
// virtual function it holds the byte offset of the function's slot in the
// virtual table: as ptr - 1 (ptr odd), or on ARM as ptr with adj odd.
struct MemberFunctionLayout {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
};

using Callback = void (Behaviour::*)();
static_assert(sizeof(Callback) == sizeof(MemberFunctionLayout));

std::size_t SlotOffset(Callback callback) {
    MemberFunctionLayout layout;
    std::memcpy(&layout, &callback, sizeof layout);
#if defined(__arm__) || defined(__aarch64__)
    return layout.ptr;
#else
    return layout.ptr - 1;
#endif
}

// The function the object's virtual table holds for the slot.
const void* Entry(const Behaviour& b, std::size_t offset) {
    const char* table;
    std::memcpy(&table, static_cast<const void*>(&b), sizeof table);  // the virtual table pointer leads the object
    const void* entry;
    std::memcpy(&entry, table + offset, sizeof entry);
    return entry;
}

bool Overrides(const Behaviour& b, Callback callback) {
    static const Behaviour base;
    const std::size_t offset = SlotOffset(callback);
    return Entry(b, offset) != Entry(base, offset);
}

}  // namespace

CallbackOverrides FindCallbackOverrides(const Behaviour& b) {
    return {Overrides(b, &Behaviour::Update), Overrides(b, &Behaviour::FixedUpdate),
            Overrides(b, &Behaviour::LateUpdate)};
}
#else
CallbackOverrides FindCallbackOverrides(const Behaviour&) { return {}; }
#endif

}  // namespace virel
