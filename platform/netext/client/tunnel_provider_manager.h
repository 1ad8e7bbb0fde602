#pragma once

#include "platform/netext/client/netext_client.h"
#include "platform/netext/netext_protocol.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nimbara::netext {

// The protocol of a VPN configuration: a tunnel provider's, or another kind.
struct ProviderProtocol {
    QString type = QString::fromLatin1(kProtocolTunnelProvider);
    std::optional<QString> providerBundleIdentifier;
    std::optional<QString> serverAddress;
    nlohmann::ordered_json providerConfiguration;  // object, or null for none

    bool isTunnelProvider() const { return type == QLatin1String(kProtocolTunnelProvider); }
    nlohmann::ordered_json toJson() const;
    static std::optional<ProviderProtocol> fromJson(const nlohmann::ordered_json& j);
};

class TunnelProviderManager;

// The connection of one configuration: its status and the requests that act on it.
class VpnConnection {
public:
    using Completion = std::function<void(std::optional<Error> error)>;
    using MessageReply = std::function<void(std::optional<QByteArray> reply, std::optional<Error> error)>;

    // The raw status; 0 (invalid) for a configuration that was never saved.
    int status() const;
    // A tunnel provider session: the configuration's protocol is a tunnel provider's.
    bool isTunnelProviderSession() const;

    void startVPNTunnel(const nlohmann::ordered_json& options, Completion done);  // options: object or null
    void stopVPNTunnel();
    void sendProviderMessage(const QByteArray& data, MessageReply reply);
    void fetchLastDisconnectError(std::function<void(std::optional<Error> error)> done);

private:
    friend class TunnelProviderManager;
    explicit VpnConnection(TunnelProviderManager& owner) : owner_(owner) {}
    TunnelProviderManager& owner_;
};

// One VPN configuration of this application, as the system keeps it. Completions are
// called on the event loop, exactly once.
class TunnelProviderManager : public std::enable_shared_from_this<TunnelProviderManager> {
public:
    using Ptr = std::shared_ptr<TunnelProviderManager>;
    using Completion = std::function<void(std::optional<Error> error)>;
    using ListCompletion = std::function<void(std::optional<std::vector<Ptr>> managers, std::optional<Error> error)>;

    TunnelProviderManager(const TunnelProviderManager&) = delete;
    TunnelProviderManager& operator=(const TunnelProviderManager&) = delete;

    static Ptr create(NetextClient& client);
    static void loadAllFromPreferences(NetextClient& client, ListCompletion done);

    QString id() const { return id_; }
    QString localizedDescription;
    bool enabled = false;
    std::optional<ProviderProtocol> protocolConfiguration;

    void loadFromPreferences(Completion done);
    void saveToPreferences(Completion done);
    void removeFromPreferences(Completion done);

    VpnConnection& connection() { return connection_; }
    const VpnConnection& connection() const { return connection_; }
    NetextClient* client() const { return client_.data(); }

private:
    friend class VpnConnection;
    explicit TunnelProviderManager(NetextClient& client) : client_(&client), connection_(*this) {}
    void assign(const nlohmann::ordered_json& configuration);
    nlohmann::ordered_json toJson() const;

    QPointer<NetextClient> client_;
    QString id_;
    int loadedStatus_ = kStatusInvalid;
    VpnConnection connection_;
};

}  // namespace nimbara::netext
