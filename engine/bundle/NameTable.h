#pragma once
// A hash table of names to their positions in a list, built in one flat
// array (no allocation per name), for the tens of thousands of entries of a
// large bundle index. The first position given for a name is the one kept,
// as a walk of the list in order would find it. The names are views: what
// they point into must outlive the table.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace virel {

class NameTable {
public:
    // `count`: how many names will be added, at most.
    explicit NameTable(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity <<= 1;
        slots_.assign(capacity, kEmpty);
        keys_.reserve(count);
    }

    // Adds `name` for `position`; false (and nothing added) when it is there.
    bool Add(std::string_view name, std::uint32_t position) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == kEmpty) {
                slots_[at] = static_cast<std::uint32_t>(keys_.size());
                keys_.push_back({name, position});
                return true;
            }
            if (keys_[slots_[at]].name == name) return false;
        }
    }

    // The position of `name`, or -1.
    std::int64_t Find(std::string_view name) const {
        if (keys_.empty()) return -1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == kEmpty) return -1;
            const Key& k = keys_[slots_[at]];
            if (k.name == name) return k.position;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    struct Key {
        std::string_view name;
        std::uint32_t position;
    };
    std::vector<std::uint32_t> slots_;
    std::vector<Key> keys_;
};

}  // namespace virel
