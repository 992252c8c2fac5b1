#pragma once
// Frame-stepped routines as C++20 coroutines:
//
//   Routine Blink(Behaviour* self) {
//       co_await NextFrame{};
//       co_await WaitForSeconds{0.5f};         // game time
//       co_await WaitForSecondsRealtime{0.1f};  // unscaled
//       co_await WaitUntil{[&] { return ready; }};
//       co_await request;                       // anything with IsDone()
//       co_await Child(self);                   // nested routine
//   }
//   behaviour->StartCoroutine(Blink(behaviour));
//
// An exception leaving a routine is written to the engine log at exception
// level and ends that routine (and the routines awaiting it) only.

#include <coroutine>
#include <functional>
#include <memory>

namespace virel {

class Behaviour;

struct NextFrame {};
struct WaitForSeconds { float seconds; };
struct WaitForSecondsRealtime { float seconds; };
struct WaitUntil { std::function<bool()> predicate; };
struct WaitWhile { std::function<bool()> predicate; };
struct WaitForEndOfFrame {};

// Anything the runtime can poll once per frame until it is done.
template <class T>
concept Pollable = requires(const T& t) { { t.IsDone() } -> std::convertible_to<bool>; };

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;
    // ... defined in RoutineDetail.h
};

struct RoutineHandle {
    std::weak_ptr<void> state;
    bool IsRunning() const;
};

}  // namespace virel
