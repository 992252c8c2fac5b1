#include "scripting/runtime/ScopedMonoThread.h"

#include <mono/metadata/threads.h>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Runtime.h"

namespace Quillan::Interp {

// Mono sets a thread's domain when it attaches the thread and clears it when
// it detaches it; asking for the thread object itself would abort on a thread
// Mono does not know.
bool ScopedMonoThread::IsAttached() { return mono_domain_get() != nullptr; }

ScopedMonoThread::ScopedMonoThread(MonoDomain* domain) {
    if (IsAttached()) return;
    thread_ = mono_thread_attach(domain ? domain : Runtime::RootDomain());
}

ScopedMonoThread::ScopedMonoThread(const Domain& domain) : ScopedMonoThread(domain.raw()) {}

ScopedMonoThread::~ScopedMonoThread() {
    if (!thread_) return;
    // The thread's mirror of its current domain must not outlive the
    // attachment: attached again later, the thread may be in another domain.
    detail::t_mirror = {};
    mono_thread_detach(thread_);
}

}  // namespace Quillan::Interp
