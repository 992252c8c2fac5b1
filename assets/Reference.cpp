/*
 * Ties reference counts to engine object lifetimes: Require adds a weak entry and one count, while
 * Dequire and the purge in IsUnused remove entries and lower the count by the same number.
 */
#include "assets/Reference.h"

#include <algorithm>

namespace pravel {

bool Reference::IsUnused() {
    if (_requires) {
        auto& list = *_requires;
        auto gone = [](const std::weak_ptr<virel::Object>& w) {
            auto obj = w.lock();
            return !obj || obj->IsDestroyed();
        };
        auto it = std::remove_if(list.begin(), list.end(), gone);
        refCount -= static_cast<std::int32_t>(list.end() - it);
        list.erase(it, list.end());
        if (list.empty()) _requires.reset();
    }
    return refCount < 1;
}

void Reference::Require(const std::shared_ptr<virel::Object>& obj) {
    if (!_requires) _requires = std::make_unique<std::vector<std::weak_ptr<virel::Object>>>();
    _requires->push_back(obj);
    ++refCount;
}

void Reference::Dequire(const std::shared_ptr<virel::Object>& obj) {
    if (!_requires) return;
    auto& list = *_requires;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::weak_ptr<virel::Object>& w) {
        // Neither side ordering before the other means both share one control block, so entries
        // are matched without locking them.
        return !w.owner_before(obj) && !obj.owner_before(w);
    });
    if (it == list.end()) return;
    list.erase(it);
    --refCount;
}

}  // namespace pravel
