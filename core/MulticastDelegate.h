#pragma once
// A list of callbacks invoked together, like a script-side multicast delegate:
// `d = f` replaces the list, `d += f` appends, `d = nullptr` empties it.
// Invoking calls a snapshot of the list in order, so a callback may change
// the list without disturbing the call in progress.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace Quillan::Core {

template <class... Args>
class MulticastDelegate {
public:
    using Callback = std::function<void(Args...)>;

    MulticastDelegate() = default;
    MulticastDelegate(Callback f) { *this = std::move(f); }  // NOLINT: implicit like a delegate
    MulticastDelegate& operator=(Callback f) {
        list_.clear();
        if (f) list_.push_back(std::move(f));
        return *this;
    }
    MulticastDelegate& operator=(std::nullptr_t) {
        list_.clear();
        return *this;
    }
    MulticastDelegate& operator+=(Callback f) {
        if (f) list_.push_back(std::move(f));
        return *this;
    }

    explicit operator bool() const { return !list_.empty(); }
    size_t size() const { return list_.size(); }

    void operator()(Args... args) const {
        if (list_.empty()) return;
        if (list_.size() == 1) {
            Callback only = list_.front();
            only(args...);
            return;
        }
        std::vector<Callback> snapshot = list_;
        for (auto& f : snapshot) f(args...);
    }

private:
    std::vector<Callback> list_;
};

}  // namespace Quillan::Core
