#pragma once

#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/outbound_group.h"
#include "app/connection/config/outbound_node.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nimbara {

// A TLS block whose "alpn" list holds something other than text. The only error
// `EngineConfigIndex::parse` raises; callers take it as a failed parse.
class EngineConfigIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The node selection's view of an engine configuration: the probe-able nodes and
// the selector and urltest groups, each in the document's outbound order.
class EngineConfigIndex {
public:
    using Json = EngineConfigDocument::Json;
    using SkipGroup = std::function<bool(const QString& groupTag)>;

    // Outbound types a probe can reach directly.
    static bool isProbeableType(std::string_view type);

    // None when "outbounds" is not a list, or any entry is malformed: not an object,
    // an empty or missing "tag", a "type" that is not text, a tag seen before, or a
    // group whose "outbounds" is not a list of texts. Throws EngineConfigIndexError
    // for a node whose TLS "alpn" list holds a non-text entry.
    static std::optional<EngineConfigIndex> parse(const Json& document);
    // Decodes first (Base64, strict UTF-8, JSON object); none on any failure,
    // including the ALPN error.
    static std::optional<EngineConfigIndex> fromBase64(const QString& base64);

    // TLS server name for the probe of `outbound` reaching `server`, or none for a
    // TCP-only probe.
    static std::optional<QString> probeServerName(const Json& outbound, const QString& server);
    // ALPN list for the TLS probe (throws EngineConfigIndexError as above).
    static QStringList probeAlpn(const Json& outbound);

    const std::vector<OutboundNode>& nodes() const { return nodes_; }
    const std::vector<OutboundGroup>& groups() const { return groups_; }  // outbound order
    const OutboundNode* node(const QString& tag) const;
    const OutboundGroup* group(const QString& tag) const;

    // The nodes a group leads to, depth-first, each once in the order first reached.
    // Empty unless `groupTag` is a group. A group for which `skip` answers true is
    // not entered; each group is entered once, so cycles end.
    std::vector<OutboundNode> nodesReachableFrom(const QString& groupTag, const SkipGroup& skip = {}) const;

private:
    std::vector<OutboundNode> nodes_;
    std::vector<OutboundGroup> groups_;
    QHash<QString, qsizetype> nodesByTag_;
    QHash<QString, qsizetype> groupsByTag_;
};

}  // namespace nimbara
