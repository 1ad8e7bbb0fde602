#pragma once

#include "platform/netext/netext_protocol.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace nimbara::netext {

// What nimbara-netextd keeps across restarts, in <state dir>/state.json (0600 in a
// 0700 directory; it holds provider configurations, which carry engine configurations).
struct DaemonState {
    using Json = nlohmann::ordered_json;

    struct Configuration {
        QString app;
        Json value;  // {"id", "description", "enabled", "protocol"}
        QString id() const { return QString::fromStdString(value.value("id", std::string())); }
        bool enabled() const { return value.value("enabled", false); }
    };
    struct Extension {
        QString identifier;
        QString bundlePath;
        QString executable;
        QString shortVersion;
        QString buildVersion;
        bool approved = false;  // the user allowed it once
        bool active = false;    // activated and ready to launch
    };

    std::vector<Configuration> configurations;  // save order, all applications
    std::vector<Extension> extensions;
    std::map<QString, Error> lastErrors;  // by configuration id

    Configuration* find(const QString& app, const QString& id);
    Extension* extension(const QString& identifier);

    bool load(const QString& file, QString* why);
    bool save(const QString& file, QString* why) const;
};

}  // namespace nimbara::netext
