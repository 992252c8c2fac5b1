#pragma once
// Attachment of a host thread to Mono for one scope:
//
//   ScopedMonoThread thread(domain);   // attached here unless it already was
//   ... call script code, read its results ...
//                                      // detached here if this guard attached it
//
// Mono waits for every thread still attached to a domain before it unloads
// that domain, so a worker thread (the thread pool's, a connection's) that
// called a script once and stayed attached would hold a replaced domain back
// until the worker ends, which for a pool thread is never. Every thread that
// is not Mono's own or the main thread therefore attaches only through this
// guard, around the whole call including its argument and result conversions
// (objects are safe from the collector only while their thread is attached).
// Guards nest: an inner one on an attached thread does nothing.

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class Domain;

class ScopedMonoThread {
public:
    // `domain` becomes the thread's domain when the guard attaches it (null:
    // the root domain); an attached thread keeps its current domain.
    explicit ScopedMonoThread(MonoDomain* domain);
    explicit ScopedMonoThread(const Domain& domain);
    ~ScopedMonoThread();
    ScopedMonoThread(const ScopedMonoThread&) = delete;
    ScopedMonoThread& operator=(const ScopedMonoThread&) = delete;

    // Whether this guard attached the thread (and so detaches it).
    bool attachedHere() const { return thread_ != nullptr; }
    // Whether the calling thread is attached to Mono now.
    static bool IsAttached();

private:
    MonoThread* thread_ = nullptr;
};

}  // namespace Quillan::Interp
