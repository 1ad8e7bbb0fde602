#pragma once

#include "platform/kestrune/kestrune.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nimbara::kestrune {

// One engine service: a thread of its own that calls the platform's callbacks
// (log lines, the interface monitor) and reads the tunnel descriptor, counting
// packets. It carries no traffic and never writes to or closes the descriptor.
class StandInService {
public:
    using Recorder = std::function<void(std::string)>;
    // `writesStderr`: the engine's standard error has been redirected to its file.
    StandInService(std::int64_t id, std::int32_t tunnelFd, PlatformInterface* platform, Recorder record, bool writesStderr);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    void start();
    // Stops the thread and waits for it; no callback runs after this returns.
    void close();
    bool running() const { return started_ && !closed_; }

    void emitLog(std::string text);
    // Waits until the start-up callbacks and everything queued so far are handled.
    void drain();
    std::int64_t packets() const { return packets_.load(); }

private:
    void run();
    void wakeThread();

    const std::int64_t id_;
    const std::int32_t tunnelFd_;
    PlatformInterface* const platform_;
    Recorder record_;
    const bool writesStderr_;
    int wakeFd_ = -1;
    std::thread thread_;
    bool started_ = false;
    bool closed_ = false;

    std::mutex mutex_;
    std::condition_variable handled_;
    std::deque<std::string> pending_;
    std::uint64_t queued_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    bool ready_ = false;  // the start-up callbacks and lines are done
    std::atomic<std::int64_t> packets_{0};
};

}  // namespace nimbara::kestrune
