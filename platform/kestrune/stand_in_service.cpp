#include "platform/kestrune/stand_in_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace nimbara::kestrune {

StandInService::StandInService(std::int64_t id, std::int32_t tunnelFd, PlatformInterface* platform, Recorder record,
                               bool writesStderr)
    : id_(id), tunnelFd_(tunnelFd), platform_(platform), record_(std::move(record)), writesStderr_(writesStderr) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) std::abort();
}

StandInService::~StandInService() {
    close();
    ::close(wakeFd_);
}

void StandInService::start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void StandInService::close() {
    if (!started_ || closed_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeThread();
    if (thread_.joinable()) thread_.join();
    closed_ = true;
}

void StandInService::emitLog(std::string text) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(text));
        ++queued_;
    }
    wakeThread();
}

void StandInService::drain() {
    std::unique_lock lock(mutex_);
    const auto target = queued_;
    handled_.wait(lock, [&] { return (ready_ && done_ >= target) || stopping_ || !started_; });
}

void StandInService::wakeThread() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

void StandInService::run() {
    const std::string id = std::to_string(id_);
    auto log = [this](const std::string& text) {
        if (platform_->writeLog) platform_->writeLog(text.c_str());
    };
    if (platform_->startInterfaceMonitor)
        record_("callback startInterfaceMonitor -> " + std::to_string(platform_->startInterfaceMonitor(id_)));
    // The callbacks the platform does not serve: the engine only notes their answers.
    if (platform_->findConnectionOwner)
        record_("callback findConnectionOwner -> " +
                std::to_string(platform_->findConnectionOwner(6, "127.0.0.1", 40000, "127.0.0.1", 443)));
    if (platform_->packageNameByUid) {
        char* name = platform_->packageNameByUid(0);
        record_(std::string("callback packageNameByUid -> ") + (name ? "text" : "null"));
    }
    if (platform_->uidByPackageName)
        record_("callback uidByPackageName -> " + std::to_string(platform_->uidByPackageName("com.example")));
    if (platform_->autoDetectInterfaceControl)
        record_("callback autoDetectInterfaceControl -> " + std::to_string(platform_->autoDetectInterfaceControl(-1)));
    if (platform_->readWifiState) {
        char* state = platform_->readWifiState();
        record_(std::string("callback readWifiState -> ") + (state ? "text" : "null"));
    }
    if (platform_->sendNotification) platform_->sendNotification("service started");
    if (platform_->clearDnsCache) platform_->clearDnsCache();

    log("\x1b[36mINFO\x1b[0m[0000] inbound/tun[tun-in]: started at fd " + std::to_string(tunnelFd_) +
        "\n\x1b[37mDEBUG\x1b[0m[0000] router: rule sets loaded\n\n   \nTRACE[0000] dns: cache ready\n"
        "INFO[0000] kestrune: service " + id + " started");
    if (writesStderr_) {
        const std::string line = "kestrune: service " + id + " started\n";
        [[maybe_unused]] const auto w = ::write(2, line.data(), line.size());
    }

    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    handled_.notify_all();

    int tunnel = tunnelFd_;
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {tunnel, POLLIN, 0}};
        const int n = ::poll(fds, tunnel >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (tunnel >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            const auto got = ::read(tunnel, buffer.data(), buffer.size());
            if (got > 0)
                packets_.fetch_add(1);
            else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                tunnel = -1;  // the packet flow went away; keep serving the rest
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const auto r = ::read(wakeFd_, &count, sizeof count);
            std::deque<std::string> lines;
            bool stop;
            {
                std::lock_guard lock(mutex_);
                lines.swap(pending_);
                stop = stopping_;
            }
            for (const auto& l : lines) log(l);
            {
                std::lock_guard lock(mutex_);
                done_ += lines.size();
            }
            handled_.notify_all();
            if (stop) break;
        }
    }
    if (platform_->stopInterfaceMonitor)
        record_("callback stopInterfaceMonitor -> " + std::to_string(platform_->stopInterfaceMonitor(id_)));
    log("INFO[0000] kestrune: service " + id + " closed");
    handled_.notify_all();
}

}  // namespace nimbara::kestrune
