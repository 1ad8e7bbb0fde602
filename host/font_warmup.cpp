#include "host/font_warmup.h"

#include <QFontDatabase>

#include <pthread.h>
#include <sched.h>

#include <fontconfig/fontconfig.h>

namespace nimbara {

namespace {

// Another CPU than the one this thread runs on, when there is one. Left to the
// scheduler, a new thread often starts on its parent's CPU, and the two take turns
// there until the next balancing tick: milliseconds the GUI thread would lose.
void placeAwayFromThisCpu(pthread_attr_t& attr) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
    CPU_CLR(here, &allowed);
    pthread_attr_setaffinity_np(&attr, sizeof allowed, &allowed);
}

}  // namespace

FontWarmup::FontWarmup() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    placeAwayFromThisCpu(attr);
    started_ = pthread_create(
                   &thread_, &attr,
                   [](void* self) -> void* {
                       static_cast<FontWarmup*>(self)->run();
                       return nullptr;
                   },
                   this) == 0;
    pthread_attr_destroy(&attr);
}

FontWarmup::~FontWarmup() { finish(); }

void FontWarmup::run() {
    FcInit();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return applicationReady_ || cancelled_; });
    if (cancelled_) return;
    lock.unlock();
    // Takes the database's own lock; a font look-up on the main thread waits for it.
    (void)QFontDatabase::families();
}

void FontWarmup::finish() {
    if (!started_) return;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = !applicationReady_;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
    started_ = false;
}

void FontWarmup::applicationReady() {
    {
        std::lock_guard lock(mutex_);
        applicationReady_ = true;
    }
    changed_.notify_all();
}

}  // namespace nimbara
