/*
 * Arms a single-shot timer when the reported status differs from the last one; through seen_ the
 * first report counts as a change even if its text is empty.
 */
#include "app/connection/heap/settled_heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <utility>

namespace nimbara {

SettledHeapTrim::SettledHeapTrim(Trim trim) : trim_(trim ? std::move(trim) : Trim(&SettledHeapTrim::releaseFreeHeap)) {}

void SettledHeapTrim::observe(const QString& status) {
    if (seen_ && status == status_) return;
    seen_ = true;
    status_ = status;
    timer_ = Timer::singleShot(kSettleMs, [this] { trim_(); });
}

void SettledHeapTrim::releaseFreeHeap() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace nimbara
