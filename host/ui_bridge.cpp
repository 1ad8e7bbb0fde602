#include "host/ui_bridge.h"

#include "platform/toolkit/binary_messenger.h"

namespace nimbara {

void UiBridge::setup(BinaryMessenger& messenger) {
    core_.emplace(messenger, QStringLiteral("com.torvane.nimbara/core"));
    core_->setMethodCallHandler([this](const MethodCall& call, MethodReply reply) { handle(call, reply); });
}

void UiBridge::handle(const MethodCall& call, const MethodReply& reply) {
    if (call.method == QLatin1String("getDistributionChannel")) return reply.success(packaging_.distributionChannel());
    reply.notImplemented();
}

}  // namespace nimbara
