#pragma once

#include <memory>

namespace nimbara {

// The liveness of an owner whose work may outlive it (a page's coroutines, a
// helper's waits). The owner keeps a LifeToken as a member; an operation takes a
// watch() before its first wait and checks it after every wait, ending quietly
// when it reads dead. A watch never touches the owner, so it is safe to read after
// the owner was freed.
class LifeToken {
public:
    class Watch {
    public:
        Watch() = default;
        bool alive() const { return !state_.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifeToken;
        explicit Watch(std::weak_ptr<const char> state) : state_(std::move(state)) {}
        std::weak_ptr<const char> state_;
    };

    LifeToken() = default;
    // A copy is another owner with a life of its own.
    LifeToken(const LifeToken&) : LifeToken() {}
    LifeToken& operator=(const LifeToken&) { return *this; }

    Watch watch() const { return Watch(state_); }
    // Ends the owner's life early (it is being taken down): every watch reads dead.
    void end() { state_.reset(); }

private:
    std::shared_ptr<const char> state_ = std::make_shared<const char>('\0');
};

}  // namespace nimbara
