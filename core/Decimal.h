#pragma once
// A base-10 number of up to 28 fraction digits, like the script runtime's
// decimal: value = mantissa / 10^scale. It keeps its scale (1.50 prints as
// "1.50") and compares by value (1.5 == 1.50). Only what observable values
// need: construction, parsing, comparison and the text form.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quillan::Core {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

class Decimal {
public:
    static constexpr int kMaxScale = 28;

    constexpr Decimal() = default;
    constexpr Decimal(std::int64_t value) : mantissa_(value) {}  // NOLINT: implicit like a number
    // `mantissa` / 10^`scale`; scale is clamped to 0..28.
    static Decimal FromParts(Int128 mantissa, int scale);
    // "-12.340" and the like; nothing else (no exponent, no separators).
    static std::optional<Decimal> Parse(std::string_view text);

    Int128 mantissa() const { return mantissa_; }
    int scale() const { return scale_; }

    std::string ToString() const;
    friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return Compare(a, b) <=> 0; }

private:
    static int Compare(const Decimal& a, const Decimal& b);
    Int128 mantissa_ = 0;
    int scale_ = 0;
};

}  // namespace Quillan::Core
