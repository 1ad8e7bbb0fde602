/*
 * Turns a parsed configuration into ordered lists of nodes and groups, and walks from a group to
 * the nodes below it. One pass fills both lists: a malformed entry rejects the whole document,
 * while an outbound that cannot be probed is only left out. The hashes beside the lists map a tag
 * to a position, not a pointer, so they stay right when a vector grows or the index is copied.
 */
#include "app/connection/config/engine_config_index.h"

#include <QSet>

#include <array>

namespace nimbara {

namespace {

using Json = EngineConfigIndex::Json;

// The value must already be known to be a text: get_ref throws on any other JSON type.
QString qtext(const Json& value) {
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The member's value when it is a JSON text, else nothing.
const std::string* textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

bool isGroupType(std::string_view type) { return type == "selector" || type == "urltest"; }

// A literal address rather than a host name: IPv6 (has ":") or only digits and dots.
bool isAddressLiteral(const QString& server) {
    if (server.contains(QLatin1Char(':'))) return true;
    for (const QChar ch : server) {
        if (ch != QLatin1Char('.') && !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))) return false;
    }
    // An empty text gets here too and counts as a literal, so it is not offered as a server name.
    return true;
}

}  // namespace

bool EngineConfigIndex::isProbeableType(std::string_view type) {
    static constexpr std::array<std::string_view, 8> kTypes{"anytls", "trojan", "vless",  "vmess",
                                                            "shadowsocks", "shadowtls", "http", "socks"};
    for (const auto t : kTypes) {
        if (t == type) return true;
    }
    return false;
}

std::optional<QString> EngineConfigIndex::probeServerName(const Json& outbound, const QString& server) {
    if (!outbound.is_object()) return std::nullopt;
    const auto tlsIt = outbound.find("tls");
    if (tlsIt == outbound.end() || !tlsIt->is_object()) return std::nullopt;
    const Json& tls = *tlsIt;
    const auto enabled = tls.find("enabled");
    // Only a JSON true switches TLS on; a missing member, 1 or the text "true" does not.
    if (enabled == tls.end() || !enabled->is_boolean() || !enabled->get<bool>()) return std::nullopt;
    const auto insecure = tls.find("insecure");
    if (insecure != tls.end() && insecure->is_boolean() && insecure->get<bool>()) return std::nullopt;
    // Pinned or custom trust, or a handshake a plain TLS probe cannot make.
    for (const char* key : {"certificate", "certificate_path", "certificate_public_key_sha256", "reality", "ech"}) {
        // Presence alone decides: even a null or a disabled block under one of these keys rules
        // the TLS probe out.
        if (tls.contains(key)) return std::nullopt;
    }
    if (const auto* name = textMember(tls, "server_name"); name && !name->empty())
        return QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size()));
    // TLS server names carry host names, not literal addresses.
    if (!isAddressLiteral(server)) return server;
    return std::nullopt;
}

// Reads the list whether or not TLS is enabled. A lone non-empty text "h2" becomes a list of one
// and a lone number gives an empty list, but a number inside an array throws.
QStringList EngineConfigIndex::probeAlpn(const Json& outbound) {
    if (!outbound.is_object()) return {};
    const auto tlsIt = outbound.find("tls");
    if (tlsIt == outbound.end() || !tlsIt->is_object()) return {};
    const auto alpn = tlsIt->find("alpn");
    if (alpn == tlsIt->end()) return {};
    if (alpn->is_array()) {
        QStringList out;
        out.reserve(static_cast<qsizetype>(alpn->size()));
        for (const Json& entry : *alpn) {
            if (!entry.is_string()) throw EngineConfigIndexError("tls.alpn holds a value that is not text");
            out.append(qtext(entry));
        }
        return out;
    }
    if (alpn->is_string() && !alpn->get_ref<const std::string&>().empty()) return {qtext(*alpn)};
    return {};
}

std::optional<EngineConfigIndex> EngineConfigIndex::parse(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    const auto outboundsIt = document.find("outbounds");
    if (outboundsIt == document.end() || !outboundsIt->is_array()) return std::nullopt;
    const Json& outbounds = *outboundsIt;

    EngineConfigIndex index;
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(outbounds.size()));
    // Raised at the top of each pass, so entries skipped further down still count: a node after
    // one group gets position 1.
    int position = -1;
    for (const Json& entry : outbounds) {
        ++position;
        if (!entry.is_object()) return std::nullopt;
        const std::string* tagText = textMember(entry, "tag");
        const std::string* type = textMember(entry, "type");
        if (!tagText || tagText->empty() || !type) return std::nullopt;
        const QString tag = QString::fromUtf8(tagText->data(), static_cast<qsizetype>(tagText->size()));
        // Checked before the type is looked at, so tags are unique across groups, nodes and
        // left-out outbounds. A tag therefore stands in at most one of the two hashes.
        if (seen.contains(tag)) return std::nullopt;
        seen.insert(tag);

        if (isGroupType(*type)) {
            const auto members = entry.find("outbounds");
            if (members == entry.end() || !members->is_array()) return std::nullopt;
            OutboundGroup group{tag, QString::fromStdString(*type), {}};
            group.members.reserve(static_cast<qsizetype>(members->size()));
            for (const Json& member : *members) {
                if (!member.is_string()) return std::nullopt;
                // Members are stored as written; whether a tag leads anywhere is settled only
                // during the walk.
                group.members.append(qtext(member));
            }
            // The size before the push is the position the new group will get, so this must come
            // first.
            index.groupsByTag_.insert(tag, static_cast<qsizetype>(index.groups_.size()));
            index.groups_.push_back(std::move(group));
            continue;
        }
        if (!isProbeableType(*type)) continue;
        const std::string* server = textMember(entry, "server");
        const auto port = entry.find("server_port");
        // From here on a missing or odd value drops only this outbound. A port written as 443.0 is
        // a float in JSON terms and is dropped too.
        if (!server || server->empty() || port == entry.end() || !port->is_number_integer()) continue;
        // A port the socket layer cannot take would be cut to 16 bits and reach
        // some other port: such an outbound is no node.
        const bool usablePort = port->is_number_unsigned() ? port->get<std::uint64_t>() - 1 < 65535
                                                           : port->get<std::int64_t>() >= 1 && port->get<std::int64_t>() <= 65535;
        // In the unsigned case 0 - 1 wraps to the largest 64-bit value, so one comparison refuses
        // both ends: 65535 gives 65534 and passes, 65536 gives 65535 and fails.
        if (!usablePort) continue;
        OutboundNode node;
        node.tag = tag;
        node.server = QString::fromUtf8(server->data(), static_cast<qsizetype>(server->size()));
        node.port = static_cast<int>(port->get<std::int64_t>());
        node.sni = probeServerName(entry, node.server);
        // May throw; the half-filled index is local and is discarded with the exception.
        node.alpn = probeAlpn(entry);
        node.position = position;
        index.nodesByTag_.insert(tag, static_cast<qsizetype>(index.nodes_.size()));
        index.nodes_.push_back(std::move(node));
    }
    return index;
}

std::optional<EngineConfigIndex> EngineConfigIndex::fromBase64(const QString& base64) {
    const auto decoded = EngineConfigDocument::decode(base64);
    if (!decoded) return std::nullopt;
    // The ALPN error is the one failure parse reports by throwing; here it becomes the same empty
    // answer as the others.
    try {
        return parse(*decoded.document);
    } catch (const EngineConfigIndexError&) {
        return std::nullopt;
    }
}

// The pointer leads into nodes_, so it must not outlive this index or an assignment to it.
const OutboundNode* EngineConfigIndex::node(const QString& tag) const {
    const auto it = nodesByTag_.constFind(tag);
    return it == nodesByTag_.cend() ? nullptr : &nodes_[static_cast<size_t>(*it)];
}

const OutboundGroup* EngineConfigIndex::group(const QString& tag) const {
    const auto it = groupsByTag_.constFind(tag);
    return it == groupsByTag_.cend() ? nullptr : &groups_[static_cast<size_t>(*it)];
}

// Walks with two sets, so shared members and cycles cost one visit. With A = [B, n1] and B = [n2,
// A], starting at A enters B, lists n2, ignores A, then lists n1: the result is n2, n1.
std::vector<OutboundNode> EngineConfigIndex::nodesReachableFrom(const QString& groupTag, const SkipGroup& skip) const {
    std::vector<OutboundNode> out;
    if (!group(groupTag)) return out;
    QSet<QString> enteredGroups;
    QSet<QString> listedNodes;
    // Explicit stack of (group, next member): deep chains cannot exhaust the stack.
    std::vector<std::pair<const OutboundGroup*, qsizetype>> stack;

    // A group is marked before `skip` is asked, so the question comes once per group, the starting
    // one included. A tag that is neither group nor node is passed over.
    auto visit = [&](const QString& tag) {
        if (const OutboundGroup* g = group(tag)) {
            if (enteredGroups.contains(tag)) return;
            enteredGroups.insert(tag);
            if (skip && skip(tag)) return;
            stack.emplace_back(g, 0);
        } else if (const OutboundNode* n = node(tag)) {
            if (listedNodes.contains(tag)) return;
            listedNodes.insert(tag);
            out.push_back(*n);
        }
    };

    visit(groupTag);
    while (!stack.empty()) {
        // `next` refers to the counter inside the stack entry, so a group resumes after its last
        // visited member once its subgroup is popped.
        auto& [g, next] = stack.back();
        if (next >= g->members.size()) {
            stack.pop_back();
            continue;
        }
        // The counter must advance before the visit, which may reallocate the stack. `member`
        // itself lives in groups_ and is unaffected.
        const QString& member = g->members[next++];
        visit(member);  // may push: `g` and `next` are not used after this
    }
    return out;
}

}  // namespace nimbara
