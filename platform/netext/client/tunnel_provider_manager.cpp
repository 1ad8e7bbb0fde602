/*
 * Presents the daemon's VPN configurations as shared objects that are edited locally and exchanged
 * through NetextClient requests. Loading and saving both end in assign(), which overwrites the
 * local fields with the daemon's answer and passes its status to the client's cache. VpnConnection
 * keeps no data of its own: it uses its owner's client and id, so it must not outlive the manager.
 * When the client is gone or a needed id is missing, completions are answered through later(), so
 * they never run inside the call.
 */
#include "platform/netext/client/tunnel_provider_manager.h"

#include <QTimer>

namespace nimbara::netext {

using Json = nlohmann::ordered_json;

namespace {
// A missing key and a value of the wrong type both give nullopt, so an odd answer from the daemon
// does not throw here.
std::optional<QString> optText(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An absent text is written as an explicit null, so the key is still present in the message.
Json optJson(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(); }

Error noClient() { return Error{kIpcErrorDomain, kIpcUnavailable, "The VPN service is not available"}; }

// Answers on a later turn of the event loop, as the service would.
template <typename F>
void later(F f) {
    // There is no context object, so the call runs even if the manager has been destroyed by then.
    // The function must own all it uses, which is why callers capture copies.
    QTimer::singleShot(0, std::move(f));
}
}  // namespace

Json ProviderProtocol::toJson() const {
    return Json{{"type", type.toStdString()},
                {"providerBundleIdentifier", optJson(providerBundleIdentifier)},
                {"serverAddress", optJson(serverAddress)},
                {"providerConfiguration", providerConfiguration.is_object() ? providerConfiguration : Json()}};
}

// A protocol without a type is read as "other", although a freshly built ProviderProtocol defaults
// to a tunnel provider's. Only a value that is no object gives nullopt.
std::optional<ProviderProtocol> ProviderProtocol::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    ProviderProtocol p;
    p.type = optText(j, "type").value_or(QString::fromLatin1(kProtocolOther));
    p.providerBundleIdentifier = optText(j, "providerBundleIdentifier");
    p.serverAddress = optText(j, "serverAddress");
    const auto pc = j.find("providerConfiguration");
    if (pc != j.end() && pc->is_object()) p.providerConfiguration = *pc;
    return p;
}

// The constructor is private, so make_shared cannot reach it. Managers must be owned by a
// shared_ptr, because loading and saving call shared_from_this().
TunnelProviderManager::Ptr TunnelProviderManager::create(NetextClient& client) {
    return Ptr(new TunnelProviderManager(client));
}

// Replaces every editable field, so local edits that were not saved are lost and missing keys fall
// back to empty or false. The status is the exception: without an integer in the answer,
// loadedStatus_ keeps its value.
void TunnelProviderManager::assign(const Json& given) {
    // The daemon's answer is outside input: a configuration that is no object is empty.
    static const Json kNone = Json::object();
    const Json& c = given.is_object() ? given : kNone;
    id_ = optText(c, "id").value_or(QString());
    localizedDescription = optText(c, "description").value_or(QString());
    enabled = flag(c, "enabled");
    protocolConfiguration = ProviderProtocol::fromJson(c.value("protocol", Json()));
    if (const auto st = c.find("status"); st != c.end() && st->is_number_integer()) {
        loadedStatus_ = int(st->get<qint64>());
        // May emit statusChanged() at once, before the caller's completion has run. It comes last
        // so that a slot finds the other fields already updated.
        if (client_ && !id_.isEmpty()) client_->noteStatus(id_, loadedStatus_);
    }
}

Json TunnelProviderManager::toJson() const {
    Json c = Json::object();
    // A configuration that was never saved has no id and sends none; the one in the save's answer
    // is taken over by assign().
    if (!id_.isEmpty()) c["id"] = id_.toStdString();
    c["description"] = localizedDescription.toStdString();
    c["enabled"] = enabled;
    c["protocol"] = protocolConfiguration ? protocolConfiguration->toJson() : Json();
    return c;
}

// On failure the list is nullopt, while an application without configurations gets an empty list
// and no error. Entries that are no objects are skipped, so one bad entry does not spoil the rest.
void TunnelProviderManager::loadAllFromPreferences(NetextClient& client, ListCompletion done) {
    QPointer<NetextClient> guard(&client);
    client.request(QStringLiteral("loadAll"), Json::object(), [guard, done](const NetextClient::Result& r) {
        if (!r.ok) return done(std::nullopt, r.error);
        if (!guard) return done(std::nullopt, noClient());
        std::vector<Ptr> managers;
        const Json list = r.value.value("configurations", Json::array());
        if (list.is_array()) {
            for (const Json& c : list) {
                if (!c.is_object()) continue;
                Ptr m = create(*guard);
                m->assign(c);
                managers.push_back(std::move(m));
            }
        }
        done(std::move(managers), std::nullopt);
    });
}

void TunnelProviderManager::loadFromPreferences(Completion done) {
    if (!client_) return later([done] { done(noClient()); });
    if (id_.isEmpty())
        return later([done] { done(Error{kVpnErrorDomain, kVpnConfigurationInvalid, "The configuration was never saved"}); });
    // The callback holds the manager, so it stays alive until the answer arrives even if the
    // caller lets go of it.
    auto self = shared_from_this();
    client_->request(QStringLiteral("load"), Json{{"configuration", id_.toStdString()}},
                     [self, done](const NetextClient::Result& r) {
                         if (!r.ok) return done(r.error);
                         self->assign(r.value.value("configuration", Json::object()));
                         done(std::nullopt);
                     });
}

// There is no check for an empty id, since a first save has none. A failure leaves the local
// fields alone; a success replaces them with the daemon's version, including edits made while the
// request was under way.
void TunnelProviderManager::saveToPreferences(Completion done) {
    if (!client_) return later([done] { done(noClient()); });
    auto self = shared_from_this();
    client_->request(QStringLiteral("save"), Json{{"configuration", toJson()}}, [self, done](const NetextClient::Result& r) {
        if (!r.ok) return done(r.error);
        self->assign(r.value.value("configuration", Json::object()));
        done(std::nullopt);
    });
}

// Only the daemon is asked: the local object keeps its fields and its id afterwards. The callback
// touches none of them, so it need not hold the manager.
void TunnelProviderManager::removeFromPreferences(Completion done) {
    if (!client_) return later([done] { done(noClient()); });
    if (id_.isEmpty())
        return later([done] { done(Error{kVpnErrorDomain, kVpnConfigurationInvalid, "The configuration was never saved"}); });
    client_->request(QStringLiteral("remove"), Json{{"configuration", id_.toStdString()}},
                     [done](const NetextClient::Result& r) { done(r.ok ? std::nullopt : std::optional<Error>(r.error)); });
}

// The client's cache comes before loadedStatus_ because events update it. With 1 loaded and an
// event bringing 3 since, this returns 3; the loaded value serves when the cache has no entry or
// the client is gone.
int VpnConnection::status() const {
    const TunnelProviderManager& m = owner_;
    if (m.id_.isEmpty()) return kStatusInvalid;
    if (m.client_) {
        if (auto cached = m.client_->cachedStatus(m.id_)) return *cached;
    }
    return m.loadedStatus_;
}

bool VpnConnection::isTunnelProviderSession() const {
    return owner_.protocolConfiguration && owner_.protocolConfiguration->isTunnelProvider();
}

void VpnConnection::startVPNTunnel(const Json& options, Completion done) {
    TunnelProviderManager& m = owner_;
    if (!m.client_) return later([done] { done(noClient()); });
    if (m.id_.isEmpty())
        return later([done] { done(Error{kVpnErrorDomain, kVpnConfigurationInvalid, "The configuration was never saved"}); });
    // Options that are no object are sent as null, so the key is present either way.
    Json args{{"configuration", m.id_.toStdString()}, {"options", options.is_object() ? options : Json()}};
    m.client_->request(QStringLiteral("start"), std::move(args),
                       [done](const NetextClient::Result& r) { done(r.ok ? std::nullopt : std::optional<Error>(r.error)); });
}

void VpnConnection::stopVPNTunnel() {
    TunnelProviderManager& m = owner_;
    if (!m.client_ || m.id_.isEmpty()) return;
    // The empty callback is allowed, as NetextClient tests it before calling; a failed stop
    // therefore goes unreported.
    m.client_->request(QStringLiteral("stop"), Json{{"configuration", m.id_.toStdString()}}, {});
}

void VpnConnection::sendProviderMessage(const QByteArray& data, MessageReply reply) {
    TunnelProviderManager& m = owner_;
    if (!m.client_ || m.id_.isEmpty()) return later([reply] { reply(std::nullopt, noClient()); });
    // JSON strings carry text, so the raw bytes travel as base64 in both directions.
    Json args{{"configuration", m.id_.toStdString()},
              {"data", base64Encode(std::string_view(data.constData(), std::size_t(data.size())))}};
    m.client_->request(QStringLiteral("providerMessage"), std::move(args), [reply](const NetextClient::Result& r) {
        if (!r.ok) return reply(std::nullopt, r.error);
        const auto d = r.value.find("data");
        // Both values empty means the request succeeded but brought no usable data, which callers
        // must tell apart from an error.
        if (d == r.value.end() || !d->is_string()) return reply(std::nullopt, std::nullopt);
        auto bytes = base64Decode(d->get<std::string>());
        if (!bytes) return reply(std::nullopt, std::nullopt);
        reply(QByteArray(bytes->data(), qsizetype(bytes->size())), std::nullopt);
    });
}

void VpnConnection::fetchLastDisconnectError(std::function<void(std::optional<Error>)> done) {
    TunnelProviderManager& m = owner_;
    if (!m.client_ || m.id_.isEmpty()) return later([done] { done(std::nullopt); });
    m.client_->request(QStringLiteral("lastDisconnectError"), Json{{"configuration", m.id_.toStdString()}},
                       [done](const NetextClient::Result& r) {
                           // A failed request reads the same as "no error recorded": the caller
                           // gets nullopt in both cases.
                           if (!r.ok) return done(std::nullopt);
                           done(Error::fromJson(r.value.value("error", Json())));
                       });
}

}  // namespace nimbara::netext
