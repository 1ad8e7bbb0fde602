#pragma once

#include <condition_variable>
#include <mutex>

#include <pthread.h>

namespace nimbara {

// Reading fontconfig's configuration and filling Qt's font database take a cold
// start longer than anything else before the first text can be measured. Both are
// thread-safe, so a helper thread reads them while the main thread makes the
// application and the window and loads App; the main thread's first font look-up
// then finds them ready (or waits on the database's lock for the rest).
class FontWarmup {
public:
    // Starts at once with fontconfig, which needs no application object.
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // The QGuiApplication exists: Qt's font database may be filled from now on.
    void applicationReady();
    // Waits for the thread; call it before the application object goes.
    void finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool applicationReady_ = false;
    bool cancelled_ = false;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace nimbara
