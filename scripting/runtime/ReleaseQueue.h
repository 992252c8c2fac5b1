#pragma once
// Host objects let go of where they must not be released, kept until the
// main thread releases them between frames:
// - on Mono's finaliser thread: a script wrapper's finaliser frees the host
//   object behind it (an engine object's weak reference, a shared host
//   object), whose release may run any destructor, touch engine state or
//   drop the last reference to a domain, which Mono cannot unload from its
//   own finaliser thread;
// - inside a script call: dropping a domain's last reference there unloads
//   the domain inside its own call, which Mono waits for forever.
// The queue is released at the end of every frame and at a runtime reset,
// on the main thread and outside script code.

#include <any>
#include <cstddef>

namespace Quillan::Interp {

class ReleaseQueue {
public:
    // Keeps `value` until the next release. Any thread.
    static void Later(std::any value);
    // Releases every value kept so far (those queued meanwhile wait for the
    // next release). Main thread, outside script code.
    static void ReleaseAll();
    // Values waiting for the next release.
    static std::size_t pending();
    // Makes the frame loop release the queue at the end of every frame, also
    // after a runtime reset. Main thread; calls after the first do nothing.
    static void Install();
};

}  // namespace Quillan::Interp
