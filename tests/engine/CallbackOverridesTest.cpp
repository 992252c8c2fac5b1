// Which per-frame callbacks a behaviour's class overrides, read from its
// virtual table: the lists of the frame hold only behaviours with work.

#include <gtest/gtest.h>

#include "engine/CallbackOverrides.h"
#include "engine/Component.h"

namespace virel::test {
namespace {

struct Plain : Behaviour {};
struct Moves : Behaviour {
    void Update() override {}
};
struct MovesAndFollows : Moves {
    void LateUpdate() override { Moves::LateUpdate(); }
};
// Behaviour as the second base: its virtual table is not the object's first.
struct Other {
    virtual ~Other() = default;
    virtual void Something() {}
    int value = 0;
};
struct Physics : Other, Behaviour {
    void FixedUpdate() override {}
};

TEST(CallbackOverrides, OnlyTheCallbacksAClassOverridesCount) {
    struct Case {
        const char* what;
        const Behaviour& behaviour;
        bool update, fixedUpdate, lateUpdate;
    };
    const Plain plain;
    const Moves moves;
    const MovesAndFollows follows;
    const Physics physics;
    const Behaviour base;
    const Case cases[] = {
        {"the base class", base, false, false, false},
        {"no override", plain, false, false, false},
        {"Update", moves, true, false, false},
        {"inherited Update and its own LateUpdate", follows, true, false, true},
        {"FixedUpdate, Behaviour as second base", physics, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CallbackOverrides o = FindCallbackOverrides(c.behaviour);
#if defined(__GNUC__) && !defined(_MSC_VER)
        EXPECT_EQ(o.update, c.update);
        EXPECT_EQ(o.fixedUpdate, c.fixedUpdate);
        EXPECT_EQ(o.lateUpdate, c.lateUpdate);
#else
        // Elsewhere every callback counts: slower, never wrong.
        EXPECT_TRUE(o.update && o.fixedUpdate && o.lateUpdate);
#endif
    }
}

}  // namespace
}  // namespace virel::test
