/*
 * Checks a value holder that reports changes through a callback: what counts as a change, what
 * clearing does, how values print and how callbacks combine. The tests of change detection wrap
 * the property in a recorder that appends each reported value to a vector, so a missing call and
 * an extra call both show in that history. The decimal type that serves as one of the value types
 * has its own parse, compare and print checks at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/BindableProperty.h"

using namespace Quillan::Core;

namespace {

// Records every change a property reports.
template <class T>
struct Recorder {
    BindableProperty<T> prop;
    std::vector<T> seen;
    explicit Recorder(T start) : prop(start) {
        // The callback holds this recorder's address, so a recorder must stay where it was built
        // while its property is in use. The start value goes in before the callback is set and is
        // not recorded.
        prop.OnChange = [this](T v) { seen.push_back(v); };
    }
};

template <class T>
class BindableNumbers : public ::testing::Test {};
using NumberTypes = ::testing::Types<bool, std::int8_t, std::uint8_t, char16_t, std::int16_t, std::uint16_t,
                                     std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double,
                                     Decimal>;
// Each listed type runs the test body below on its own, so it must have a default value that
// differs from T(1).
TYPED_TEST_SUITE(BindableNumbers, NumberTypes);

TYPED_TEST(BindableNumbers, ChangesCallOnceClearIsSilent) {
    using T = TypeParam;
    Recorder<T> r{T()};
    EXPECT_EQ(r.prop.Value(), T());
    r.prop.SetValue(T(1));
    r.prop.SetValue(T(1));
    EXPECT_EQ(r.seen, std::vector<T>{T(1)}) << "the same value twice calls once";
    r.prop.Clear();
    EXPECT_EQ(r.prop.Value(), T()) << "Clear gives the default";
    EXPECT_EQ(r.seen.size(), 1u) << "Clear calls nothing";
    // Clear put the value back to T(), so the same 1 is a change again and is recorded a second
    // time.
    r.prop = T(1);
    EXPECT_EQ(r.seen, (std::vector<T>{T(1), T(1)}));
    T plain = r.prop;
    EXPECT_EQ(plain, T(1));
}

// The start value 5 differs from the type's default 0, which shows that Clear goes to the default
// and not back to the start. Setting 5 is then compared with 0 and reported.
TEST(BindableProperty, ClearThenSetCallsWithTheValue) {
    Recorder<int> r{5};
    r.prop.Clear();
    EXPECT_EQ(r.prop.Value(), 0);
    EXPECT_TRUE(r.seen.empty());
    r.prop.SetValue(5);
    EXPECT_EQ(r.seen, std::vector<int>{5});
}

// A plain == finds NaN unequal to itself and would report a change on every repeated set.
TEST(BindableProperty, NotANumberEqualsNotANumber) {
    for (float nan : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()}) {
        Recorder<float> r{std::numeric_limits<float>::quiet_NaN()};
        r.prop.SetValue(nan);
        EXPECT_TRUE(r.seen.empty());
        r.prop.SetValue(1.5f);
        r.prop.SetValue(nan);
        // NaN to 1.5 and 1.5 to NaN make two calls. Only the size is checked, because a vector
        // holding NaN does not compare equal even to its own copy.
        EXPECT_EQ(r.seen.size(), 2u);
    }
    // The two zeros differ in their sign bit, so comparing the raw bits would wrongly report a
    // change here.
    Recorder<double> d{0.0};
    d.prop.SetValue(-0.0);
    EXPECT_TRUE(d.seen.empty()) << "0 and -0 are equal numbers";
}

TEST(BindableProperty, TextForm) {
    struct Case {
        std::string text, expected;
    };
    // Small integer types must print as numbers, not characters. A third shows the precision: 7
    // digits for float, 15 for double. Large and tiny doubles switch to an exponent of at least
    // two digits, as in 1E-05, while the decimal keeps its trailing zero and an empty pointer
    // prints as null.
    const Case cases[] = {
        {BindableProperty<int>(12).ToString(), "12"},
        {BindableProperty<std::int8_t>(-5).ToString(), "-5"},
        {BindableProperty<std::uint8_t>(200).ToString(), "200"},
        {BindableProperty<std::uint64_t>(18446744073709551615ull).ToString(), "18446744073709551615"},
        {BindableProperty<bool>(true).ToString(), "True"},
        {BindableProperty<char16_t>(u'é').ToString(), "é"},
        {BindableProperty<float>(0.1f).ToString(), "0.1"},
        {BindableProperty<float>(1.0f / 3).ToString(), "0.3333333"},
        {BindableProperty<double>(1.0 / 3).ToString(), "0.333333333333333"},
        {BindableProperty<double>(1e20).ToString(), "1E+20"},
        {BindableProperty<double>(0.00001).ToString(), "1E-05"},
        {BindableProperty<double>(std::nan("")).ToString(), "NaN"},
        {BindableProperty<float>(-INFINITY).ToString(), "-Infinity"},
        {BindableProperty<Decimal>(*Decimal::Parse("1.50")).ToString(), "1.50"},
        {BindableProperty<std::string>("文本").ToString(), "文本"},
        {BindableProperty<std::shared_ptr<std::string>>().ToString(), "null"},
        {BindableProperty<std::shared_ptr<std::string>>(std::make_shared<std::string>("obj")).ToString(), "obj"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Has an Equals member, so two separate objects with the same name count as the same value behind
// a shared_ptr.
struct Named {
    std::string name;
    bool Equals(const Named& o) const { return name == o.name; }
};
// Has no Equals, so pointers to it are compared by identity.
struct Plain {
    int v;
};

TEST(BindableProperty, ReferenceEquality) {
    auto a = std::make_shared<Plain>(Plain{1});
    auto b = std::make_shared<Plain>(Plain{1});
    Recorder<std::shared_ptr<Plain>> r{a};
    r.prop.SetValue(a);
    EXPECT_TRUE(r.seen.empty()) << "same object";
    r.prop.SetValue(b);
    EXPECT_EQ(r.seen.size(), 1u) << "an equal-looking but different object is a change";
    r.prop.SetValue(nullptr);
    r.prop.SetValue(nullptr);
    // The change to b and the first null are the two calls; null after null is no change.
    EXPECT_EQ(r.seen.size(), 2u);

    Recorder<std::shared_ptr<Named>> n{std::make_shared<Named>(Named{"x"})};
    n.prop.SetValue(std::make_shared<Named>(Named{"x"}));
    EXPECT_TRUE(n.seen.empty()) << "the type's own equality";
    n.prop.SetValue(std::make_shared<Named>(Named{"y"}));
    EXPECT_EQ(n.seen.size(), 1u);
}

TEST(BindableProperty, CallbacksCombineAndAnEmptyOneIsSilent) {
    BindableProperty<std::int64_t> p(0);
    p.SetValue(3);  // no callback set
    EXPECT_EQ(p.Value(), 3);
    std::vector<std::string> calls;
    p.OnChange += [&](std::int64_t v) { calls.push_back("a" + std::to_string(v)); };
    p.OnChange += [&](std::int64_t v) {
        calls.push_back("b" + std::to_string(v));
        // The callback is replaced while it is running, so the property must keep the running
        // chain alive until it returns. Both a4 and b4 are recorded, and the later set to 5 finds
        // no callback.
        p.OnChange = nullptr;  // the call in progress still ends
    };
    p.SetValue(4);
    p.SetValue(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"a4", "b4"}));
    // The value is stored before the callback runs.
    p.OnChange = [&](std::int64_t v) { EXPECT_EQ(p.Value(), v); };
    // The stored value is 5 by now, so 6 is a real change; setting 5 would leave the check inside
    // the callback unrun.
    p.SetValue(6);
}

// Trailing zeros count in the text but not in comparison: 1.5 equals 1.50, yet 1.50 prints as
// written.
TEST(Decimal, ParseCompareText) {
    EXPECT_EQ(*Decimal::Parse("1.5"), *Decimal::Parse("1.50"));
    EXPECT_EQ(Decimal::Parse("1.50")->ToString(), "1.50");
    EXPECT_EQ(Decimal::Parse("-0.001")->ToString(), "-0.001");
    EXPECT_EQ(Decimal(42).ToString(), "42");
    EXPECT_LT(*Decimal::Parse("-2.5"), *Decimal::Parse("-2.4"));
    EXPECT_NE(*Decimal::Parse("0.1"), *Decimal::Parse("0.1000000000000000000000000001"));
    EXPECT_EQ(Decimal::Parse("79228162514264337593543950335")->ToString(), "79228162514264337593543950335");
    EXPECT_EQ(*Decimal::Parse("12345678901234567890123456.7"), *Decimal::Parse("12345678901234567890123456.70"));
    // The long integer is ten times the one accepted above, and the long fraction has one more
    // decimal place than the accepted one. Both must be refused, not rounded or cut.
    for (const char* bad : {"", "-", "1.2.3", "1e5", "abc", " 1", "792281625142643375935439503350",
                            "0.10000000000000000000000000001"})
        EXPECT_FALSE(Decimal::Parse(bad)) << bad;
}

}  // namespace
