#include "scripting/runtime/Stream.h"

#include <algorithm>
#include <cstring>

namespace Quillan::Interp {

std::size_t MemoryInputStream::Read(std::span<std::uint8_t> buffer) {
    // pos_ never passes the end, so the subtraction cannot wrap; at the end n is 0.
    std::size_t n = std::min(buffer.size(), bytes_.size() - pos_);
    if (n) std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::vector<std::uint8_t> ReadAll(InputStream& stream, std::size_t chunk) {
    // One byte past the hint, so the read that finds the end needs no growth.
    std::size_t hint = stream.RemainingHint();
    std::vector<std::uint8_t> out(hint ? hint + 1 : chunk);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(used + chunk);
        std::size_t n = stream.Read(std::span(out.data() + used, std::min(chunk, out.size() - used)));
        if (n == 0) break;
        used += n;
    }
    out.resize(used);
    return out;
}

}  // namespace Quillan::Interp
