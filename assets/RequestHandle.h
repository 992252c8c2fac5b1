#pragma once
// RequestHandle<T>: a C++ holder's share of a load request.
//
// The asset manager's counts are explicit: every Load* call retains the
// request it returns once, and the holder must Release() it once when done.
// A RequestHandle makes that a scope:
//
//   auto text = pravel::RequestHandle<pravel::AssetRequest>::Adopt(
//       pravel::Assets::LoadAsset("Localization.csv", virel::AssetType::Text));
//   use(text->asset());
//   // leaving the scope (or text.reset()) calls Release() once
//
// Rules:
// - Adopt(r) takes over the one reference a Load* call returned; it does not
//   retain. Wrap each Load* result exactly once.
// - Copying a handle retains (one more holder); destroying, resetting or
//   assigning over a handle releases the reference it held. Moving passes
//   the reference on without touching the count.
// - Share(r) retains: for a request obtained elsewhere (another holder's, a
//   completion callback's argument) that this holder wants to keep.
// - Detach() hands the reference back as a plain pointer; its holder then
//   owes the Release().
// Releasing only lowers the count; the request is unloaded by a later sweep
// (Assets::RemoveUnusedAssets) and step, never by the handle itself.

#include <memory>
#include <utility>

namespace pravel {

template <class T>
class RequestHandle {
public:
    RequestHandle() = default;
    ~RequestHandle() { reset(); }

    static RequestHandle Adopt(std::shared_ptr<T> request) {
        RequestHandle h;
        h.request_ = std::move(request);
        return h;
    }
    static RequestHandle Share(std::shared_ptr<T> request) {
        if (request) request->Retain();
        return Adopt(std::move(request));
    }

    RequestHandle(const RequestHandle& other) : request_(other.request_) {
        if (request_) request_->Retain();
    }
    RequestHandle(RequestHandle&& other) noexcept : request_(std::move(other.request_)) { other.request_ = nullptr; }
    RequestHandle& operator=(const RequestHandle& other) {
        if (this != &other) {
            RequestHandle copy(other);
            swap(copy);
        }
        return *this;
    }
    RequestHandle& operator=(RequestHandle&& other) noexcept {
        if (this != &other) {
            reset();
            request_ = std::move(other.request_);
            other.request_ = nullptr;
        }
        return *this;
    }
    void swap(RequestHandle& other) noexcept { request_.swap(other.request_); }

    void reset() {
        if (auto r = std::move(request_)) r->Release();
        request_ = nullptr;
    }
    std::shared_ptr<T> Detach() { return std::exchange(request_, nullptr); }

    T* get() const { return request_.get(); }
    const std::shared_ptr<T>& shared() const { return request_; }
    T* operator->() const { return request_.get(); }
    T& operator*() const { return *request_; }
    explicit operator bool() const { return request_ != nullptr; }

private:
    std::shared_ptr<T> request_;
};

}  // namespace pravel
