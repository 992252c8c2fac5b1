#pragma once
// An observable value: setting it to something different calls OnChange with
// the new value. Equality follows the script runtime's object equality: for
// numbers the same value (a not-a-number float equals another one), for
// reference types (std::shared_ptr<U>, U*) identity unless U has
// `bool Equals(const U&) const`, for the rest operator==.
//
// Instantiated for bool, int8/uint8, char16_t, int16/uint16, int32/uint32,
// int64/uint64, float, double, Decimal and reference types (see the .cpp).

#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "core/Decimal.h"
#include "core/MulticastDelegate.h"

namespace Quillan::Core {

namespace bindable_detail {

template <class T> struct IsShared : std::false_type {};
template <class U> struct IsShared<std::shared_ptr<U>> : std::true_type {};

template <class T>
constexpr bool IsReference = IsShared<T>::value || std::is_pointer_v<T>;

template <class U>
bool ObjectEquals(const U* a, const U* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if constexpr (requires { { a->Equals(*b) } -> std::convertible_to<bool>; }) return a->Equals(*b);
    else return false;
}

template <class T>
bool Equal(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) return a == b || (std::isnan(a) && std::isnan(b));
    else if constexpr (IsShared<T>::value) return ObjectEquals(a.get(), b.get());
    else if constexpr (std::is_pointer_v<T>) return ObjectEquals(a, b);
    else return a == b;
}

// The runtime's general number format: 7 significant digits for float, 15
// for double, exponent form outside 1e-5 .. 1e(digits).
inline std::string FloatText(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*G", digits, v);
    return buf;
}

inline std::string Utf16UnitText(char16_t c) {
    char32_t cp = (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

template <class U>
std::string ObjectText(const U& obj) {
    if constexpr (requires { { obj.ToString() } -> std::convertible_to<std::string>; }) return obj.ToString();
    else if constexpr (requires(std::ostream& os) { os << obj; }) {
        std::ostringstream out;
        out << obj;
        return out.str();
    } else return "object";
}

template <class T>
std::string Text(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return v ? "True" : "False";
    else if constexpr (std::is_same_v<T, char16_t>) return Utf16UnitText(v);
    else if constexpr (std::is_same_v<T, float>) return FloatText(v, 7);
    else if constexpr (std::is_same_v<T, double>) return FloatText(v, 15);
    else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) return std::to_string(static_cast<long long>(v));
        else return std::to_string(static_cast<unsigned long long>(v));
    } else if constexpr (IsShared<T>::value || std::is_pointer_v<T>) return v ? ObjectText(*v) : "null";
    else return ObjectText(v);
}

}  // namespace bindable_detail

template <class T>
class BindableProperty {
public:
    // The change callback's type: one argument, the new value.
    using onChange = MulticastDelegate<T>;

    onChange OnChange;

    BindableProperty() : _value() {}
    explicit BindableProperty(T val) : _value(std::move(val)) {}

    const T& Value() const { return _value; }
    void SetValue(T v) {
        if (bindable_detail::Equal(_value, v)) return;
        onChange callbacks = OnChange;
        _value = v;
        callbacks(std::move(v));
    }
    BindableProperty& operator=(T v) {
        SetValue(std::move(v));
        return *this;
    }

    // Back to the type's default (zero, false, null) without a callback.
    void Clear() { _value = T(); }

    // "null" for an absent reference; otherwise the value's text form.
    std::string ToString() const { return bindable_detail::Text(_value); }

    operator T() const { return _value; }  // NOLINT: reads like the value

private:
    T _value;
};

extern template class BindableProperty<bool>;
extern template class BindableProperty<std::int8_t>;
extern template class BindableProperty<std::uint8_t>;
extern template class BindableProperty<char16_t>;
extern template class BindableProperty<std::int16_t>;
extern template class BindableProperty<std::uint16_t>;
extern template class BindableProperty<std::int32_t>;
extern template class BindableProperty<std::uint32_t>;
extern template class BindableProperty<std::int64_t>;
extern template class BindableProperty<std::uint64_t>;
extern template class BindableProperty<float>;
extern template class BindableProperty<double>;
extern template class BindableProperty<Decimal>;
extern template class BindableProperty<std::string>;

}  // namespace Quillan::Core
