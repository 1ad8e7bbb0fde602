/*
 * Checks the index built from a configuration's outbounds: the nodes a probe can reach, the groups
 * that list members by tag, and the walk from a group to its nodes. Structural faults leave no
 * index at all, while an outbound that is merely unfit for probing is passed over. Each node also
 * carries the server name and ALPN list derived from its TLS settings, and those derivations are
 * tested alone first, then through a parsed index. Input arrives as parsed JSON or as Base64, and
 * the Base64 route turns every failure tested here into an empty result.
 */
#include "app/connection/config/engine_config_index.h"

#include "connection/qt_printers.h"

#include <gtest/gtest.h>

using namespace nimbara;
using Json = EngineConfigIndex::Json;

namespace {

Json doc(const char* text) { return Json::parse(text); }

std::optional<EngineConfigIndex> parseText(const char* text) { return EngineConfigIndex::parse(doc(text)); }

// Keeps the order of the nodes, so comparisons against these lists check sequence and duplicates
// as well as membership.
QStringList tags(const std::vector<OutboundNode>& nodes) {
    QStringList out;
    for (const auto& n : nodes) out << n.tag;
    return out;
}

}  // namespace

// One bad entry costs the whole index, not just that entry: a tag that is missing, empty, repeated
// or not text, a type that is missing or not text, or a group whose member list is missing, not a
// list, or holds something other than text. The result is an empty optional, not an exception.
TEST(EngineConfigIndex, MalformedOutboundsMakeNoIndex) {
    const char* cases[] = {
        R"({})",
        R"({"outbounds":{}})",
        R"({"outbounds":[1]})",
        R"({"outbounds":[{"type":"vless"}]})",
        R"({"outbounds":[{"tag":"","type":"vless"}]})",
        R"({"outbounds":[{"tag":5,"type":"vless"}]})",
        R"({"outbounds":[{"tag":"a"}]})",
        R"({"outbounds":[{"tag":"a","type":7}]})",
        R"({"outbounds":[{"tag":"a","type":"direct"},{"tag":"a","type":"block"}]})",
        R"({"outbounds":[{"tag":"g","type":"selector"}]})",
        R"({"outbounds":[{"tag":"g","type":"urltest","outbounds":"a"}]})",
        R"({"outbounds":[{"tag":"g","type":"selector","outbounds":["a",1]}]})",
    };
    for (const char* c : cases) EXPECT_FALSE(parseText(c)) << c;
    EXPECT_FALSE(EngineConfigIndex::parse(Json::array()));
}

TEST(EngineConfigIndex, NodesGroupsAndPositions) {
    // Most entries between a and b fail a single condition for a node: the port must be a JSON
    // integer (neither "443" nor 443.0 is), above 0 and within 16 bits (70000 is not), the server
    // must be present and not empty, and the type must be probe-able. They are skipped without
    // failing the parse.
    const auto index = parseText(R"({"outbounds":[
        {"tag":"Proxy","type":"selector","outbounds":["auto","a"],"default":"auto"},
        {"tag":"auto","type":"urltest","outbounds":["a","b"]},
        {"tag":"direct-out","type":"direct"},
        {"tag":"a","type":"vless","server":"127.0.0.1","server_port":443},
        {"tag":"text-port","type":"trojan","server":"127.0.0.1","server_port":"443"},
        {"tag":"float-port","type":"trojan","server":"127.0.0.1","server_port":443.0},
        {"tag":"zero-port","type":"trojan","server":"127.0.0.1","server_port":0},
        {"tag":"huge-port","type":"trojan","server":"127.0.0.1","server_port":70000},
        {"tag":"no-server","type":"vmess","server_port":443},
        {"tag":"empty-server","type":"vmess","server":"","server_port":443},
        {"tag":"wg","type":"wireguard","server":"127.0.0.1","server_port":51820},
        {"tag":"b","type":"shadowsocks","server":"localhost","server_port":8388}
    ],"endpoints":[{"tag":"ep","type":"wireguard"}]})");
    ASSERT_TRUE(index);
    EXPECT_EQ(tags(index->nodes()), (QStringList{"a", "b"}));
    // A position counts from zero over the whole outbounds array, groups and skipped entries
    // included, so a is 3 and b is 11 although they are the first and second node.
    EXPECT_EQ(index->nodes()[0].position, 3);
    EXPECT_EQ(index->nodes()[1].position, 11);
    EXPECT_EQ(index->nodes()[1].port, 8388);
    ASSERT_EQ(index->groups().size(), 2u);
    EXPECT_EQ(index->groups()[0], (OutboundGroup{"Proxy", "selector", {"auto", "a"}}));
    EXPECT_EQ(index->groups()[1], (OutboundGroup{"auto", "urltest", {"a", "b"}}));
    EXPECT_NE(index->node("b"), nullptr);
    EXPECT_EQ(index->node("text-port"), nullptr);
    // Nodes and groups are looked up separately: a tag that names a node yields null when asked
    // for as a group.
    EXPECT_EQ(index->group("a"), nullptr);
    EXPECT_EQ(index->group("auto")->type, QStringLiteral("urltest"));

    // Each probe-able type counts; an index without nodes is still an index.
    for (const char* type : {"anytls", "trojan", "vless", "vmess", "shadowsocks", "shadowtls", "http", "socks"})
        EXPECT_TRUE(EngineConfigIndex::isProbeableType(type)) << type;
    const auto empty = parseText(R"({"outbounds":[{"tag":"direct-out","type":"direct"}]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->nodes().empty());
}

// TLS must be enabled with a real boolean, and insecure, reality, ech or a certificate setting
// rules a name out even when server_name is given. Otherwise a non-empty server_name wins, also
// over an IP server. Without one the server itself is used unless it is an IPv4 or IPv6 literal;
// 1.example only starts like an address, so it gives itself.
TEST(EngineConfigIndex, ProbeServerName) {
    struct Case {
        const char* outbound;
        const char* server;
        std::optional<QString> sni;
    } cases[] = {
        {R"({})", "node.example", std::nullopt},
        {R"({"tls":true})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":false,"server_name":"x"}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":"true","server_name":"x"}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"insecure":true,"server_name":"x"}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"server_name":"x","reality":{"enabled":true}}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"server_name":"x","ech":{}}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"server_name":"x","certificate":"pem"}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"certificate_path":"/x"}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"certificate_public_key_sha256":["h"]}})", "node.example", std::nullopt},
        {R"({"tls":{"enabled":true,"insecure":false,"server_name":"sni.example"}})", "127.0.0.1", "sni.example"},
        {R"({"tls":{"enabled":true,"server_name":""}})", "node.example", "node.example"},
        {R"({"tls":{"enabled":true}})", "node.example", "node.example"},
        {R"({"tls":{"enabled":true}})", "203.0.113.7", std::nullopt},
        {R"({"tls":{"enabled":true}})", "2001:db8::1", std::nullopt},
        {R"({"tls":{"enabled":true}})", "1.example", "1.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineConfigIndex::probeServerName(doc(c.outbound), QString::fromLatin1(c.server)), c.sni)
            << c.outbound << " " << c.server;
    }
}

// A single text counts as a list of one, while an empty text or a number counts as no ALPN. A list
// is stricter: one item that is not text throws, where the malformed outbounds above just give no
// index.
TEST(EngineConfigIndex, ProbeAlpn) {
    EXPECT_EQ(EngineConfigIndex::probeAlpn(doc(R"({"tls":{"alpn":["h2","http/1.1"]}})")), (QStringList{"h2", "http/1.1"}));
    EXPECT_EQ(EngineConfigIndex::probeAlpn(doc(R"({"tls":{"alpn":"h2"}})")), QStringList{"h2"});
    EXPECT_TRUE(EngineConfigIndex::probeAlpn(doc(R"({"tls":{"alpn":""}})")).isEmpty());
    EXPECT_TRUE(EngineConfigIndex::probeAlpn(doc(R"({"tls":{"alpn":3}})")).isEmpty());
    EXPECT_TRUE(EngineConfigIndex::probeAlpn(doc(R"({"alpn":["h2"]})")).isEmpty());
    EXPECT_THROW(EngineConfigIndex::probeAlpn(doc(R"({"tls":{"alpn":["h2",2]}})")), EngineConfigIndexError);

    // The error fails the parse; through Base64 it is simply no index.
    const char* bad = R"({"outbounds":[{"tag":"a","type":"vless","server":"h","server_port":1,"tls":{"alpn":[null]}}]})";
    EXPECT_THROW(parseText(bad), EngineConfigIndexError);
    EXPECT_FALSE(EngineConfigIndex::fromBase64(QString::fromLatin1(QByteArray(bad).toBase64())));
}

TEST(EngineConfigIndex, NodeDetailsForProbes) {
    const auto index = parseText(R"({"outbounds":[
        {"tag":"reality","type":"vless","server":"node.example","server_port":443,
         "tls":{"enabled":true,"server_name":"x.example","reality":{"enabled":true}}},
        {"tag":"ipv4","type":"trojan","server":"127.0.0.1","server_port":443,"tls":{"enabled":true}},
        {"tag":"ipv6","type":"trojan","server":"::1","server_port":443,"tls":{"enabled":true}},
        {"tag":"host","type":"anytls","server":"localhost","server_port":8443,"tls":{"enabled":true,"alpn":"h2"}}
    ]})");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->node("reality")->sni, std::nullopt);
    EXPECT_EQ(index->node("ipv4")->sni, std::nullopt);
    EXPECT_EQ(index->node("ipv6")->sni, std::nullopt);
    // No server_name is set, so the name falls back to the server; localhost is a host name and
    // passes, whereas the two IP servers above end up without one.
    EXPECT_EQ(index->node("host")->sni, QStringLiteral("localhost"));
    EXPECT_EQ(index->node("host")->alpn, QStringList{"h2"});
}

TEST(EngineConfigIndex, FromBase64) {
    const QByteArray text = R"({"outbounds":[{"tag":"a","type":"socks","server":"127.0.0.1","server_port":1080}]})";
    const auto index = EngineConfigIndex::fromBase64(QString::fromLatin1(text.toBase64()));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->nodes().size(), 1u);
    // The three refusals come from different steps: text that is not Base64, valid JSON whose top
    // level is an array, and a byte inside a string that is not UTF-8.
    EXPECT_FALSE(EngineConfigIndex::fromBase64(QStringLiteral("not base64")));
    EXPECT_FALSE(EngineConfigIndex::fromBase64(QString::fromLatin1(QByteArray("[]").toBase64())));
    EXPECT_FALSE(EngineConfigIndex::fromBase64(QString::fromLatin1(QByteArray("{\"outbounds\":[\"\xFF\"]}").toBase64())));
}

TEST(EngineConfigIndex, NodesReachableFrom) {
    // The groups form cycles on purpose: Proxy leads to JP_Auto and JP_Auto back to Proxy, and
    // loop contains itself. direct-out is no node and missing is no outbound, so neither adds
    // anything to a result.
    const auto index = parseText(R"({"outbounds":[
        {"tag":"Proxy","type":"selector","outbounds":["JP_Auto","auto","n3","direct-out","missing"]},
        {"tag":"auto","type":"urltest","outbounds":["n1","n2","n3","JP_Auto"]},
        {"tag":"JP_Auto","type":"urltest","outbounds":["n2","Proxy","n1"]},
        {"tag":"loop","type":"selector","outbounds":["loop","n3"]},
        {"tag":"direct-out","type":"direct"},
        {"tag":"n1","type":"vless","server":"127.0.0.1","server_port":1},
        {"tag":"n2","type":"vless","server":"127.0.0.1","server_port":2},
        {"tag":"n3","type":"vless","server":"127.0.0.1","server_port":3}
    ]})");
    ASSERT_TRUE(index);
    // Depth-first: JP_Auto's n2, then (Proxy already entered) n1; auto adds n3.
    EXPECT_EQ(tags(index->nodesReachableFrom("Proxy")), (QStringList{"n2", "n1", "n3"}));
    // The start decides the order: auto lists n1, n2 and n3 before JP_Auto, so everything found
    // later through JP_Auto and Proxy is already in the result.
    EXPECT_EQ(tags(index->nodesReachableFrom("auto")), (QStringList{"n1", "n2", "n3"}));
    EXPECT_EQ(tags(index->nodesReachableFrom("loop")), QStringList{"n3"});
    // Skipped groups are not entered, the start group included.
    EXPECT_EQ(tags(index->nodesReachableFrom("Proxy", [](const QString& g) { return g.endsWith("_Auto"); })),
              (QStringList{"n1", "n2", "n3"}));
    EXPECT_TRUE(index->nodesReachableFrom("Proxy", [](const QString& g) { return g == "Proxy"; }).empty());
    // Only groups lead anywhere.
    EXPECT_TRUE(index->nodesReachableFrom("n1").empty());
    EXPECT_TRUE(index->nodesReachableFrom("nowhere").empty());
}

// Each group lists the next one before n, so a depth-first walk goes down through all 20001 groups
// before it takes its first node. A recursive walk would need a stack frame for each of them.
TEST(EngineConfigIndex, LongGroupChainsDoNotExhaustTheStack) {
    Json outbounds = Json::array();
    const int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        outbounds.push_back({{"tag", "g" + std::to_string(i)},
                             {"type", "selector"},
                             {"outbounds", Json::array({"g" + std::to_string(i + 1), "n"})}});
    }
    // The last group points back to g0, so the walk also has to notice a group entered 20000 steps
    // earlier, or it would never end.
    outbounds.push_back({{"tag", "g" + std::to_string(depth)}, {"type", "selector"}, {"outbounds", {"g0"}}});
    outbounds.push_back({{"tag", "n"}, {"type", "http"}, {"server", "127.0.0.1"}, {"server_port", 8080}});
    const auto index = EngineConfigIndex::parse(Json{{"outbounds", outbounds}});
    ASSERT_TRUE(index);
    // All groups but the last list n, yet it is reported once.
    EXPECT_EQ(tags(index->nodesReachableFrom("g0")), QStringList{"n"});
}
