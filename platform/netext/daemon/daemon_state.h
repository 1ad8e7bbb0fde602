#pragma once

#include "platform/netext/netext_protocol.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbara::netext {

// What nimbara-netextd keeps across restarts, in <state dir>/state.json (0600 in a
// 0700 directory; it holds provider configurations, which carry engine configurations).
struct DaemonState {
    using Json = nlohmann::ordered_json;

    struct Configuration {
        QString app;
        Json value;  // as configurationFrom() makes it: {"id", "description", "enabled", "protocol"}
        QString id() const { return QString::fromStdString(value.at("id").get<std::string>()); }
        bool enabled() const { return value.at("enabled").get<bool>(); }
    };
    struct Extension {
        QString identifier;
        QString bundlePath;
        QString executable;
        QString shortVersion;
        QString buildVersion;
        bool approved = false;  // the user allowed it once
        bool active = false;    // activated and ready to launch
        // The application it is bound to: the one whose activation the user allowed,
        // by its id and the application bundle that holds the extension.
        QString app;
        QString applicationPath;
    };

    std::vector<Configuration> configurations;  // save order, all applications
    std::vector<Extension> extensions;
    std::map<QString, Error> lastErrors;  // by configuration id

    Configuration* find(const QString& app, const QString& id);
    Extension* extension(const QString& identifier);

    // A configuration as it is kept, from what a request or the state file holds, every
    // field with its type checked: "id" a text ("" or absent for a new one, unless
    // `idRequired`), "description" a text, "enabled" true or false, "protocol" null or
    // {"type", "providerBundleIdentifier", "serverAddress", "providerConfiguration"}
    // (texts, texts or null, an object or null). Unknown fields are dropped; nullopt
    // and why when a field has another type.
    static std::optional<Json> configurationFrom(const Json& in, bool idRequired, std::string* why);

    // Reads the state file: false (and why) when it is there but cannot be read at all.
    // Entries that cannot be read are left out, each with a line in `setAside`.
    bool load(const QString& file, QString* why, QStringList* setAside = nullptr);
    bool load(const QByteArray& bytes, QString* why, QStringList* setAside = nullptr);
    bool save(const QString& file, QString* why) const;
};

}  // namespace nimbara::netext
