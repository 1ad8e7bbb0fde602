#pragma once

// A small engine configuration for node-selection tests: nodes "<cc><n>" at
// "<cc><n>.test":443 (TCP only), one urltest group per country named by its code
// in upper case ("US", the zone the server picker passes), "auto" over the country
// groups and a "Proxy" selector.

#include "app/connection/config/engine_config_document.h"

#include <QString>

#include <utility>
#include <vector>

namespace nimbara::test {

inline EngineConfigDocument::Json countryConfig(const std::vector<std::pair<QString, int>>& perCountry) {
    using Json = EngineConfigDocument::Json;
    Json outbounds = Json::array();
    Json autoMembers = Json::array();
    Json proxy = Json::array({"auto"});
    std::vector<Json> nodes;
    std::vector<Json> groups;
    for (const auto& [cc, count] : perCountry) {
        const std::string group = cc.toUpper().toStdString();
        autoMembers.push_back(group);
        proxy.push_back(group);
        Json members = Json::array();
        for (int i = 1; i <= count; ++i) {
            const std::string tag = cc.toStdString() + std::to_string(i);
            members.push_back(tag);
            nodes.push_back({{"type", "shadowsocks"}, {"tag", tag}, {"server", tag + ".test"}, {"server_port", 443}});
        }
        groups.push_back({{"type", "urltest"}, {"tag", group}, {"outbounds", members}});
    }
    outbounds.push_back({{"type", "selector"}, {"tag", "Proxy"}, {"outbounds", proxy}, {"default", "auto"}});
    outbounds.push_back({{"type", "urltest"}, {"tag", "auto"}, {"outbounds", autoMembers}, {"interval", "3m"}});
    for (Json& g : groups) outbounds.push_back(std::move(g));
    for (Json& n : nodes) outbounds.push_back(std::move(n));
    outbounds.push_back({{"type", "direct"}, {"tag", "direct-out"}});
    return Json{{"log", {{"level", "info"}}}, {"outbounds", outbounds}, {"route", {{"final", "Proxy"}}}};
}

inline QString countryConfigBase64(const std::vector<std::pair<QString, int>>& perCountry) {
    return EngineConfigDocument::encode(countryConfig(perCountry));
}

}  // namespace nimbara::test
