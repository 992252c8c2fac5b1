#pragma once
// A list of callbacks for a control's event (a button's click, a slider's
// value change). Listeners run in the order added; a listener may add or
// remove listeners while the event runs (the change applies to the next
// Invoke).

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace virel {

template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    // Returns an id for RemoveListener.
    int AddListener(Listener listener) {
        int id = ++lastId_;
        listeners_.push_back({id, std::move(listener)});
        return id;
    }
    // Runs before the listeners added so far (one that must see the state
    // before they change it).
    int AddFirstListener(Listener listener) {
        int id = ++lastId_;
        listeners_.insert(listeners_.begin(), Entry{id, std::move(listener)});
        return id;
    }
    bool RemoveListener(int id) {
        auto it = std::find_if(listeners_.begin(), listeners_.end(),
                               [id](const Entry& e) { return e.id == id; });
        if (it == listeners_.end()) return false;
        listeners_.erase(it);
        return true;
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t ListenerCount() const { return listeners_.size(); }
    bool empty() const { return listeners_.empty(); }

    void Invoke(Args... args) const {
        if (listeners_.empty()) return;
        auto copy = listeners_;
        for (auto& e : copy) e.fn(args...);
    }

private:
    struct Entry {
        int id;
        Listener fn;
    };
    std::vector<Entry> listeners_;
    int lastId_ = 0;
};

}  // namespace virel
