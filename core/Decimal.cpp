/*
 * Holds base-10 numbers as a 128-bit integer mantissa and a count of fraction digits, with no
 * floating point. Text is read digit by digit into that pair and printed back from it, so trailing
 * zeros survive. Comparison works on the pair without normalising it first.
 */
#include "core/Decimal.h"

#include <algorithm>

namespace Quillan::Core {
namespace {
Int128 Pow10(int n) {
    Int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}
}  // namespace

Decimal Decimal::FromParts(Int128 mantissa, int scale) {
    Decimal d;
    d.mantissa_ = mantissa;
    d.scale_ = std::clamp(scale, 0, kMaxScale);
    return d;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        ++i;
    }
    Int128 mantissa = 0;
    int scale = -1;
    int digits = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && scale < 0) {
            scale = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        // Leading zeros count too. The cap leaves room for one integer digit with 28 fraction
        // digits and keeps the mantissa below 10^29, well inside 128 bits.
        if (++digits > 29) return std::nullopt;
        mantissa = mantissa * 10 + (c - '0');
        if (scale >= 0) ++scale;
    }
    if (digits == 0 || scale > kMaxScale) return std::nullopt;
    return FromParts(negative ? -mantissa : mantissa, std::max(scale, 0));
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
    // Integer parts first (no overflow), then the fractions at a common scale.
    Int128 pa = Pow10(a.scale_), pb = Pow10(b.scale_);
    Int128 ia = a.mantissa_ / pa, ib = b.mantissa_ / pb;
    if (ia != ib) return ia < ib ? -1 : 1;
    // Scaled remainders stay below 10^28 in magnitude, so they cannot overflow. % keeps the sign:
    // -1.5 against -1.25 gives -50 and -25, so -1.5 is smaller.
    int scale = std::max(a.scale_, b.scale_);
    Int128 fa = (a.mantissa_ % pa) * Pow10(scale - a.scale_);
    Int128 fb = (b.mantissa_ % pb) * Pow10(scale - b.scale_);
    return fa == fb ? 0 : (fa < fb ? -1 : 1);
}

std::string Decimal::ToString() const {
    bool negative = mantissa_ < 0;
    UInt128 m = negative ? static_cast<UInt128>(-mantissa_) : static_cast<UInt128>(mantissa_);
    std::string digits;
    do {
        digits += static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m);
    while (static_cast<int>(digits.size()) <= scale_) digits += '0';
    // Digits were gathered lowest first and padded so that one stays before the point: mantissa 5
    // at scale 2 gives "500", reversed to "005", then "0.05".
    std::reverse(digits.begin(), digits.end());
    if (scale_ > 0) digits.insert(digits.end() - scale_, '.');
    return negative ? "-" + digits : digits;
}

}  // namespace Quillan::Core
