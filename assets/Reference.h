#pragma once
// Reference counting shared by every load request.
//
// The count is plain bookkeeping: Retain adds one, Release takes one away
// (it may go below zero and never frees anything by itself). A request is
// unloaded only when the asset manager's sweep finds it unused (count < 1).
// Require ties one reference to the lifetime of an engine object: once that
// object is destroyed, the next IsUnused() drops the reference.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Object.h"

namespace pravel {

class Reference {
public:
    Reference() = default;
    virtual ~Reference() = default;
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    std::int32_t refCount = 0;

    void Retain() { ++refCount; }
    void Release() { --refCount; }
    // Drops the references of destroyed required objects, then answers refCount < 1.
    bool IsUnused();
    void Require(const std::shared_ptr<virel::Object>& obj);
    void Dequire(const std::shared_ptr<virel::Object>& obj);
    bool checkRequires() const { return _requires != nullptr; }

protected:
    // Absent until first needed.
    std::unique_ptr<std::vector<std::weak_ptr<virel::Object>>> _requires;
};

}  // namespace pravel
