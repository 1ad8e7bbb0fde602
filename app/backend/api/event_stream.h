#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nimbara {

// A broadcast stream: every listener gets every value published while it listens.
// Listeners run synchronously, in the order they were added; a listener added or
// removed during a publish takes effect with the next value.
template <typename T>
class EventStream {
    struct Entry {
        int id;
        std::function<void(const T&)> listener;
    };
    struct State {
        int nextId = 1;
        std::vector<Entry> entries;
    };

public:
    // Stops listening when it goes away (or on cancel()); outliving the stream is fine.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
        ~Subscription() { cancel(); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        Subscription(Subscription&& other) noexcept : state_(std::move(other.state_)), id_(other.id_) { other.id_ = 0; }
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                cancel();
                state_ = std::move(other.state_);
                id_ = other.id_;
                other.id_ = 0;
            }
            return *this;
        }

        void cancel() {
            if (auto state = state_.lock(); state && id_ != 0)
                std::erase_if(state->entries, [this](const Entry& entry) { return entry.id == id_; });
            id_ = 0;
        }
        bool isActive() const { return id_ != 0 && !state_.expired(); }

    private:
        std::weak_ptr<State> state_;
        int id_ = 0;
    };

    [[nodiscard]] Subscription listen(std::function<void(const T&)> listener) {
        const int id = state_->nextId++;
        state_->entries.push_back(Entry{id, std::move(listener)});
        return Subscription(state_, id);
    }

    void publish(const T& value) {
        const std::vector<Entry> entries = state_->entries;
        for (const Entry& entry : entries) entry.listener(value);
    }

    int listenerCount() const { return static_cast<int>(state_->entries.size()); }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nimbara
