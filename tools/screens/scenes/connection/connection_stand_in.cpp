/*
 * Plays the host's side of the core and status channels for a real listener and provider. One
 * stored status feeds both paths: the core channel returns it when asked, and the status channel
 * pushes it when setStatus() changes it. Both handlers are in place before the listener and
 * provider are built, and are removed after those are gone.
 */
#include "tools/screens/scenes/connection/connection_stand_in.h"

namespace nimbara::screens {

ConnectionStandIn::ConnectionStandIn() {
    core_ = std::make_unique<MethodChannel>(engine_.hostMessenger(), TunnelStatusListener::kCoreChannel);
    core_->setMethodCallHandler([this](const MethodCall& call, MethodReply reply) {
        if (call.method == QLatin1String("getZizStatus")) return reply.success(status_);
        if (call.method == QLatin1String("getLogFilePath")) return reply.success(QString());
        if (call.method == QLatin1String("checkZizPermission")) return reply.success(true);
        reply.notImplemented();
    });
    statusChannel_ = std::make_unique<EventChannel>(engine_.hostMessenger(), TunnelStatusListener::kStatusChannel);
    statusChannel_->setStreamHandler({
        .onListen = [this](const EncodableValue&, EventSink sink) -> std::optional<ChannelError> {
            sink_ = sink;
            return std::nullopt;
        },
        .onCancel = [this](const EncodableValue&) -> std::optional<ChannelError> {
            sink_ = {};
            return std::nullopt;
        },
    });
    listener_ = std::make_unique<TunnelStatusListener>(engine_.appMessenger());
    ziz_ = std::make_unique<ZizProvider>(*listener_);
}

ConnectionStandIn::~ConnectionStandIn() {
    // The provider uses the listener, so it goes first. The handlers capture this object and are
    // cleared last.
    ziz_.reset();
    listener_.reset();
    statusChannel_->setStreamHandler({});
    core_->setMethodCallHandler({});
}

void ConnectionStandIn::setStatus(const QString& status) {
    // Stored before the event goes out, so a listener that asks back at once gets the same status.
    status_ = status;
    sink_.success(EncodableMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), status}});
}

}  // namespace nimbara::screens
