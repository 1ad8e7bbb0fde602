#include "host/font_warmup.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

namespace nimbara {

FontWarmup::FontWarmup() {
    thread_ = std::thread([this] {
        FcInit();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return applicationReady_ || cancelled_; });
        if (cancelled_) return;
        lock.unlock();
        // Takes the database's own lock; a font look-up on the main thread waits for it.
        (void)QFontDatabase::families();
    });
}

FontWarmup::~FontWarmup() { finish(); }

void FontWarmup::finish() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = !applicationReady_;
    }
    changed_.notify_all();
    thread_.join();
}

void FontWarmup::applicationReady() {
    {
        std::lock_guard lock(mutex_);
        applicationReady_ = true;
    }
    changed_.notify_all();
}

}  // namespace nimbara
