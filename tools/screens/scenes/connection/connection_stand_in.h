#pragma once

#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"

#include <QString>

#include <memory>

namespace nimbara::screens {

// The connection side of the dashboard without a tunnel: the host's end of the core
// and status channels, answering with the status it is told, and the connection
// holder listening to it.
class ConnectionStandIn {
public:
    ConnectionStandIn();
    ~ConnectionStandIn();
    ConnectionStandIn(const ConnectionStandIn&) = delete;
    ConnectionStandIn& operator=(const ConnectionStandIn&) = delete;

    ZizProvider& ziz() { return *ziz_; }
    // "STOPPED", "STARTING", "STARTED", "STOPPING": answered from now on and sent to
    // the listener.
    void setStatus(const QString& status);

private:
    Engine engine_;
    std::unique_ptr<MethodChannel> core_;
    std::unique_ptr<EventChannel> statusChannel_;
    EventSink sink_;
    QString status_ = QStringLiteral("STOPPED");
    std::unique_ptr<TunnelStatusListener> listener_;
    std::unique_ptr<ZizProvider> ziz_;
};

}  // namespace nimbara::screens
