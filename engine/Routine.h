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
//
// g++ 12 destroys a lambda closure twice when the lambda is written inside a
// co_await expression and captures something that owns memory (shared_ptr,
// std::string, ...). Name such a lambda first:
//       auto gone = [obj] { return obj->IsDestroyed(); };
//       co_await WaitUntil{gone};
// Lambdas capturing references or plain values, and temporaries such as a
// returned shared_ptr or a nested Routine, are fine.
//
// A started routine runs at once up to its first wait; after that the runtime
// checks its wait once per frame (after Update) and resumes it when the wait
// is over. Waits that are already satisfied do not suspend (WaitUntil with a
// true predicate, a Pollable that is done, a nested routine that finishes at
// once); NextFrame and the timed waits always give up the current frame.

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace virel {

class Behaviour;

struct NextFrame {};
struct WaitForSeconds { float seconds; };
struct WaitForSecondsRealtime { float seconds; };
// Constructors rather than aggregates: g++ 12 destroys the std::function
// temporary of an aggregate-initialised co_await operand twice.
struct WaitUntil {
    template <class F>
    WaitUntil(F&& f) : predicate(std::forward<F>(f)) {}  // NOLINT: implicit from any callable
    std::function<bool()> predicate;
};
struct WaitWhile {
    template <class F>
    WaitWhile(F&& f) : predicate(std::forward<F>(f)) {}  // NOLINT: implicit from any callable
    std::function<bool()> predicate;
};
struct WaitForEndOfFrame {};

// Anything the runtime can poll once per frame until it is done.
template <class T>
concept Pollable = requires(const T& t) { { t.IsDone() } -> std::convertible_to<bool>; };

// Enumerator-style steps: MoveNext() is called at once and then once per
// frame until it returns false.
template <class T>
concept Steppable = !Pollable<T> && requires(T& t) { { t.MoveNext() } -> std::convertible_to<bool>; };

struct RoutineHandle;
class Routine;

namespace detail {

struct RoutineRunner;

// How the innermost frame of a routine is waiting.
enum class WaitKind : std::uint8_t { None, Frame, GameTime, RealTime, Poll, EndOfFrame };

struct RoutinePromiseBase {
    RoutineRunner* runner = nullptr;
    WaitKind wait = WaitKind::None;
    std::int64_t waitFrame = 0;  // frame on which the wait began
    double waitUntil = 0;        // for the timed waits
    std::function<bool()> poll;  // for WaitKind::Poll: true when the wait is over
    std::function<bool()> staged;  // the predicate of the co_await being evaluated
    std::exception_ptr exception;
    // Set by the awaiter of a nested routine; the runner takes it.
    std::coroutine_handle<> pendingChild;

    // Implemented in Routine.cpp (they read the runtime's clock).
    void BeginFrameWait();
    void BeginGameTimeWait(float seconds);
    void BeginRealTimeWait(float seconds);
    void BeginEndOfFrameWait();
    void BeginPoll(std::function<bool()> poll);
};

}  // namespace detail

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    bool valid() const { return static_cast<bool>(handle_); }
    // Hands the coroutine frame over (to a runner or an awaiting routine).
    Handle Release() { return std::exchange(handle_, {}); }

private:
    Handle handle_;
};

namespace detail {

// Always gives up the current frame, then waits as `kind` says.
struct FrameAwaiter {
    WaitKind kind;
    float seconds = 0;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto& p = h.promise();
        switch (kind) {
            case WaitKind::GameTime: p.BeginGameTimeWait(seconds); break;
            case WaitKind::RealTime: p.BeginRealTimeWait(seconds); break;
            case WaitKind::EndOfFrame: p.BeginEndOfFrameWait(); break;
            default: p.BeginFrameWait(); break;
        }
    }
    void await_resume() const noexcept {}
};

// Suspends only when the promise's staged predicate is false; then polls it
// once per frame. The awaiter is trivially destructible and the predicate
// lives in the promise: g++ 12 mishandles awaiters and co_await operands
// with non-trivial destructors (copies them bitwise and destroys both).
struct PollAwaiter {
    RoutinePromiseBase* promise;
    bool await_ready() const { return promise->staged(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P>) {
        promise->BeginPoll(std::move(promise->staged));
    }
    void await_resume() const noexcept { promise->staged = nullptr; }
};

struct ChildAwaiter {
    Routine::Handle child;
    bool await_ready() const noexcept { return !child; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept { h.promise().pendingChild = child; }
    void await_resume() const noexcept {}
};

}  // namespace detail

struct Routine::promise_type : detail::RoutinePromiseBase {
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    detail::FrameAwaiter await_transform(NextFrame) { return {detail::WaitKind::Frame}; }
    detail::FrameAwaiter await_transform(WaitForEndOfFrame) { return {detail::WaitKind::EndOfFrame}; }
    detail::FrameAwaiter await_transform(WaitForSeconds w) { return {detail::WaitKind::GameTime, w.seconds}; }
    detail::FrameAwaiter await_transform(WaitForSecondsRealtime w) {
        return {detail::WaitKind::RealTime, w.seconds};
    }
    // Operands are taken by reference and copied into the promise (see PollAwaiter).
    detail::PollAwaiter Stage(std::function<bool()> predicate) {
        staged = std::move(predicate);
        return {this};
    }
    detail::PollAwaiter await_transform(const WaitUntil& w) { return Stage(w.predicate); }
    detail::PollAwaiter await_transform(const WaitWhile& w) {
        return Stage([pred = w.predicate] { return !pred(); });
    }
    detail::ChildAwaiter await_transform(Routine&& nested) { return {nested.Release()}; }
    detail::PollAwaiter await_transform(const RoutineHandle& started);

    template <Pollable T>
    detail::PollAwaiter await_transform(const T& item) {
        return Stage([p = &item] { return static_cast<bool>(p->IsDone()); });
    }
    template <Pollable T>
    detail::PollAwaiter await_transform(const std::shared_ptr<T>& item) {
        return Stage([p = item] { return !p || static_cast<bool>(p->IsDone()); });
    }
    template <Steppable T>
    detail::PollAwaiter await_transform(T& item) {
        return Stage([p = &item] { return !static_cast<bool>(p->MoveNext()); });
    }
    template <Steppable T>
    detail::PollAwaiter await_transform(const std::shared_ptr<T>& item) {
        return Stage([p = item] { return !p || !static_cast<bool>(p->MoveNext()); });
    }
};

// A started routine; empty when the routine never started.
struct RoutineHandle {
    std::weak_ptr<void> state;
    bool IsRunning() const;
};

// Starts a routine that no behaviour owns (engine services); it runs until it
// finishes, is stopped or the runtime is reset.
RoutineHandle StartRoutine(Routine routine);
void StopRoutine(const RoutineHandle& handle);

inline detail::PollAwaiter Routine::promise_type::await_transform(const RoutineHandle& started) {
    return Stage([h = started] { return !h.IsRunning(); });
}

}  // namespace virel
