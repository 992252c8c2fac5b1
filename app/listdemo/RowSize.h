#pragma once
// The demo's item heights: 24 to 48 units, varying from item to item.

#include <cstdint>

namespace Quillan::ListDemo {

// In 64 bits: index * 37 leaves int past item 58,000,000.
inline float RowSize(int index) { return 24.0f + static_cast<float>((static_cast<std::int64_t>(index) * 37) % 25); }

}  // namespace Quillan::ListDemo
