/*
 * Carries closures from other threads to the thread that runs the event loop. A poster queues work
 * under a mutex and then writes to an eventfd; the notifier sees it readable and calls drain,
 * which runs the batch. Queue, open flag and descriptor live in one shared core, so a poster can
 * outlive the inbox.
 */
#include "extension/async/loop_inbox.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace nimbara {

struct LoopInbox::Core {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool open = true;
    int fd = -1;
    ~Core() {
        if (fd >= 0) ::close(fd);
    }
};

LoopInbox::LoopInbox() : core_(std::make_shared<Core>()) {
    core_->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (core_->fd < 0) std::abort();
    notifier_ = std::make_unique<QSocketNotifier>(core_->fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
}

LoopInbox::~LoopInbox() {
    // Declared outside the locked block so the closures are destroyed after unlocking; one whose
    // destructor posts again would otherwise deadlock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(core_->mutex);
        core_->open = false;
        dropped.swap(core_->queue);
    }
}

LoopInbox::Post LoopInbox::poster() const {
    return [core = core_](std::function<void()> work) {
        {
            std::lock_guard lock(core->mutex);
            if (!core->open) return;
            core->queue.push_back(std::move(work));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(core->fd, &one, sizeof one);
    };
}

void LoopInbox::drain() {
    std::uint64_t count;
    // Resets the eventfd counter before the swap: a post landing in between costs one spare
    // wake-up, while the reverse order could leave work queued with no wake-up.
    [[maybe_unused]] const auto n = ::read(core_->fd, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(core_->mutex);
        work.swap(core_->queue);
    }
    for (auto& w : work) w();
}

}  // namespace nimbara
