/*
 * Each monitor the factory makes shares its State with the list kept here, so a test can drive and
 * inspect monitors it doesn't hold. One mutex guards the list and the records. This object must
 * outlive its factories and monitors, which point back into it.
 */
#pragma once

#include "extension/network/path_monitor.h"

#include <memory>
#include <mutex>
#include <vector>

namespace nimbara::test {

// Path monitors whose reports the test makes: report() calls the handler of every
// started, uncancelled monitor on the calling thread.
class FakePathMonitors {
public:
    struct State {
        bool started = false;
        bool cancelled = false;
        PathMonitor::Handler handler;
    };

    PathMonitorFactory factory() {
        return [this]() -> std::unique_ptr<PathMonitor> {
            auto state = std::make_shared<State>();
            {
                std::lock_guard lock(mutex_);
                made_.push_back(state);
            }
            return std::make_unique<Monitor>(state, mutex_);
        };
    }

    void report(const NetworkPath& path) {
        // Handlers are copied under the lock but run after its release, so one may start or cancel
        // a monitor without deadlock; a monitor cancelled in between still gets this report.
        std::vector<PathMonitor::Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (const auto& s : made_)
                if (s->started && !s->cancelled) handlers.push_back(s->handler);
        }
        for (auto& h : handlers) h(path);
    }

    // Returns a snapshot in creation order, unaffected by later calls.
    std::vector<State> made() {
        std::lock_guard lock(mutex_);
        std::vector<State> out;
        for (const auto& s : made_) out.push_back(*s);
        return out;
    }

private:
    class Monitor final : public PathMonitor {
    public:
        Monitor(std::shared_ptr<State> state, std::mutex& mutex) : state_(std::move(state)), mutex_(mutex) {}
        void start(Handler handler) override {
            std::lock_guard lock(mutex_);
            state_->started = true;
            state_->handler = std::move(handler);
        }
        void cancel() override {
            std::lock_guard lock(mutex_);
            state_->cancelled = true;
        }

    private:
        std::shared_ptr<State> state_;
        std::mutex& mutex_;
    };

    std::mutex mutex_;
    // Records outlive their monitors; destroying a monitor without cancel() leaves its handler
    // reachable by report().
    std::vector<std::shared_ptr<State>> made_;
};

}  // namespace nimbara::test
