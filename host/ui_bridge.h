#pragma once

#include "host/packaging.h"
#include "platform/toolkit/method_channel.h"

#include <optional>

namespace nimbara {

class BinaryMessenger;

// The host's door for App's core channel. So far it answers the packaging question;
// every method it does not serve gets the not-implemented answer.
class UiBridge {
public:
    explicit UiBridge(Packaging& packaging = Packaging::current()) : packaging_(packaging) {}
    void setup(BinaryMessenger& messenger);

private:
    void handle(const MethodCall& call, const MethodReply& reply);
    Packaging& packaging_;
    std::optional<MethodChannel> core_;
};

}  // namespace nimbara
