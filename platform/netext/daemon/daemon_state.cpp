/*
 * Turns the daemon's persistent state into JSON and back, checking each value's type on the way
 * in. Loading passes the bytes through a nesting check and a parse, then reads three independent
 * parts: configurations, extensions and last errors. A bad entry costs only itself and is reported
 * as a line, while bytes that hold no JSON object fail the load and leave all three containers
 * empty. Configurations go through configurationFrom(), which the request handlers in
 * netext_daemon.cpp call as well, so the file and the clients are held to the same shape. Saving
 * writes the three parts as one document and replaces the file as a whole.
 */
#include "platform/netext/daemon/daemon_state.h"

#include "platform/atomicfile/atomic_file_qt.h"
#include "platform/json/json_nesting.h"

#include <QFile>
#include <QSet>

namespace nimbara::netext {

using Json = nlohmann::ordered_json;

// Application and id must both match, so knowing an id is not enough to reach another
// application's configuration. The pointer leads into the vector and is invalid once
// `configurations` grows or shrinks.
DaemonState::Configuration* DaemonState::find(const QString& app, const QString& id) {
    for (auto& c : configurations)
        if (c.app == app && c.id() == id) return &c;
    return nullptr;
}

// An identifier has at most one entry: load() sets a second one aside, and the daemon adds one
// only after this returned nullptr. As with find(), the pointer does not outlive a change to the
// vector's size.
DaemonState::Extension* DaemonState::extension(const QString& identifier) {
    for (auto& e : extensions)
        if (e.identifier == identifier) return &e;
    return nullptr;
}

namespace {

// The field, or nullptr when it is absent or null.
const Json* field(const Json& j, const char* key) {
    // On a value that is not an object find() gives end(), so such a value reads as having no
    // fields instead of throwing.
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

// A text field: absent or null reads as `fallback`; another type fails.
bool readText(const Json& j, const char* key, std::string* out, std::string* why, const std::string& fallback = {}) {
    const Json* v = field(j, key);
    if (!v) {
        *out = fallback;
        return true;
    }
    if (!v->is_string()) {
        *why = std::string("\"") + key + "\" is not a text";
        return false;
    }
    *out = v->get<std::string>();
    return true;
}

// Absent or null reads as false, so a flag such as "approved" needs an explicit true. A number, or
// the text "true", fails rather than being converted.
bool readFlag(const Json& j, const char* key, bool* out, std::string* why) {
    const Json* v = field(j, key);
    if (!v) {
        *out = false;
        return true;
    }
    if (!v->is_boolean()) {
        *why = std::string("\"") + key + "\" is not true or false";
        return false;
    }
    *out = v->get<bool>();
    return true;
}

// A text or null, kept as it came (null stays null).
bool readOptionalText(const Json& j, const char* key, Json* out, std::string* why) {
    // `out` is a Json rather than a string so that "absent" and "empty text" stay two different
    // values.
    const Json* v = field(j, key);
    if (v && !v->is_string()) {
        *why = std::string("\"") + key + "\" is not a text";
        return false;
    }
    *out = v ? *v : Json();
    return true;
}

}  // namespace

// Builds a new object from the named fields instead of copying `in`. That is what drops unknown
// fields, and it guarantees that all four keys exist, so Configuration::id() and enabled() can use
// at() without a test. For example {"id":"a","x":1} becomes
// {"id":"a","description":"","enabled":false,"protocol":null}.
std::optional<Json> DaemonState::configurationFrom(const Json& in, bool idRequired, std::string* why) {
    if (!in.is_object()) {
        *why = "the configuration is not an object";
        return std::nullopt;
    }
    std::string id, description;
    bool enabled = false;
    // The chain stops at the first field of a wrong type, so `why` names exactly that one.
    if (!readText(in, "id", &id, why) || !readText(in, "description", &description, why) ||
        !readFlag(in, "enabled", &enabled, why))
        return std::nullopt;
    if (idRequired && id.empty()) {
        *why = "the configuration has no id";
        return std::nullopt;
    }
    // Starts as JSON null and stays so when there is no protocol; the key "protocol" is then still
    // present in the result.
    Json protocol;
    if (const Json* p = field(in, "protocol")) {
        if (!p->is_object()) {
            *why = "\"protocol\" is not an object";
            return std::nullopt;
        }
        std::string type;
        Json identifier, server;
        // A missing type is filled in with kProtocolOther, so a kept protocol has a text there in
        // every case, while the two other fields may stay null.
        if (!readText(*p, "type", &type, why, kProtocolOther) || !readOptionalText(*p, "providerBundleIdentifier", &identifier, why) ||
            !readOptionalText(*p, "serverAddress", &server, why))
            return std::nullopt;
        // Checked only for being an object. What lies inside is the provider's own business and is
        // kept unchanged.
        const Json* pc = field(*p, "providerConfiguration");
        if (pc && !pc->is_object()) {
            *why = "\"providerConfiguration\" is not an object";
            return std::nullopt;
        }
        protocol = Json{{"type", type},
                        {"providerBundleIdentifier", identifier},
                        {"serverAddress", server},
                        {"providerConfiguration", pc ? *pc : Json()}};
    }
    return Json{{"id", id}, {"description", description}, {"enabled", enabled}, {"protocol", protocol}};
}

// A file that does not exist counts as an empty state: this succeeds and touches no member. One
// that exists but cannot be opened fails with the system's message.
bool DaemonState::load(const QString& file, QString* why, QStringList* setAside) {
    QFile f(file);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return false;
    }
    return load(f.readAll(), why, setAside);
}

bool DaemonState::load(const QByteArray& bytes, QString* why, QStringList* setAside) {
    configurations.clear();
    extensions.clear();
    lastErrors.clear();
    auto aside = [setAside](const QString& line) {
        if (setAside) *setAside << line;
    };
    // Checked on the raw text before a tree is built, because dump(), which save() uses, recurses
    // once per level.
    if (!jsonNestingWithin(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
        *why = QStringLiteral("nested too deep");
        return false;
    }
    // With exceptions turned off a syntax error yields a discarded value, for which is_object() is
    // false. One test therefore covers both broken text and valid JSON of another kind, such as
    // [].
    const Json all = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!all.is_object()) {
        *why = QStringLiteral("not a JSON object");
        return false;
    }
    // A part that is not a list (or map) of entries is set aside whole.
    auto part = [&](const char* key, bool list) -> const Json* {
        // An absent or null part is no fault: it yields nullptr like a rejected one, but without a
        // line. In both cases the other parts are still read.
        const Json* v = field(all, key);
        if (v && (list ? !v->is_array() : !v->is_object())) {
            aside(QStringLiteral("\"%1\": not a %2").arg(QLatin1String(key), list ? QStringLiteral("list") : QStringLiteral("map")));
            return nullptr;
        }
        return v;
    };

    QSet<QString> ids;
    if (const Json* list = part("configurations", true)) {
        int index = 0;
        for (const Json& c : *list) {
            // The index counts each entry of the list, including those set aside, so a line names
            // the place in the file: if the second and third entries are bad, the lines say
            // "configuration 1" and "configuration 2".
            const QString where = QStringLiteral("configuration %1: ").arg(index++);
            std::string reason, app;
            if (!c.is_object()) {
                aside(where + QStringLiteral("not an object"));
                continue;
            }
            // `reason` stays empty when the text could be read but is empty; that is how the two
            // causes are told apart in the line.
            if (!readText(c, "app", &app, &reason) || app.empty()) {
                aside(where + (reason.empty() ? QStringLiteral("no application") : QString::fromStdString(reason)));
                continue;
            }
            const Json* value = field(c, "configuration");
            // An id is required here, unlike in a request to save, since a stored configuration
            // was given one before it was written.
            auto configuration = value ? configurationFrom(*value, true, &reason) : std::nullopt;
            if (!configuration) {
                aside(where + (value ? QString::fromStdString(reason) : QStringLiteral("no configuration")));
                continue;
            }
            Configuration kept{QString::fromStdString(app), std::move(*configuration)};
            // Ids name one configuration: statuses and tunnels are kept by id.
            if (ids.contains(kept.id())) {
                aside(where + QStringLiteral("a second configuration with the id ") + kept.id());
                continue;
            }
            // The set spans all applications, so of two entries with the same id the first in the
            // file wins, whoever owns it.
            ids.insert(kept.id());
            configurations.push_back(std::move(kept));
        }
    }
    if (const Json* list = part("extensions", true)) {
        int index = 0;
        for (const Json& e : *list) {
            const QString where = QStringLiteral("extension %1: ").arg(index++);
            std::string identifier, bundlePath, executable, shortVersion, buildVersion, app, applicationPath, reason;
            bool approved = false, active = false;
            if (!e.is_object()) {
                aside(where + QStringLiteral("not an object"));
                continue;
            }
            if (!readText(e, "identifier", &identifier, &reason) || !readText(e, "bundlePath", &bundlePath, &reason) ||
                !readText(e, "executable", &executable, &reason) || !readText(e, "shortVersion", &shortVersion, &reason) ||
                !readText(e, "buildVersion", &buildVersion, &reason) || !readFlag(e, "approved", &approved, &reason) ||
                !readFlag(e, "active", &active, &reason) || !readText(e, "app", &app, &reason) ||
                !readText(e, "applicationPath", &applicationPath, &reason)) {
                aside(where + QString::fromStdString(reason));
                continue;
            }
            // extension() searches the entries taken over so far, which makes the first entry for
            // an identifier win.
            if (identifier.empty() || extension(QString::fromStdString(identifier))) {
                aside(where + (identifier.empty() ? QStringLiteral("no identifier")
                                                  : QStringLiteral("a second entry for ") + QString::fromStdString(identifier)));
                continue;
            }
            // Filled by position, so the order has to follow the members of Extension. Most of
            // them are texts, and a swapped pair would still compile.
            extensions.push_back(Extension{QString::fromStdString(identifier), QString::fromStdString(bundlePath),
                                           QString::fromStdString(executable), QString::fromStdString(shortVersion),
                                           QString::fromStdString(buildVersion), approved, active,
                                           QString::fromStdString(app), QString::fromStdString(applicationPath)});
        }
    }
    if (const Json* errors = part("lastErrors", false)) {
        for (auto it = errors->begin(); it != errors->end(); ++it) {
            if (auto e = Error::fromJson(it.value()))
                lastErrors[QString::fromStdString(it.key())] = *e;
            else
                aside(QStringLiteral("last disconnect error of %1: not an error").arg(QString::fromStdString(it.key())));
        }
    }
    // Entries set aside do not make the load fail. A caller that must know passes `setAside` and
    // tests whether it is empty, as NetextDaemon::listen() does.
    return true;
}

// The keys written here are the ones load() reads; a new field has to be added in both, or it is
// lost at the next start. Lists keep their order, so configurations come back in save order.
bool DaemonState::save(const QString& file, QString* why) const {
    Json all = Json::object();
    Json cs = Json::array();
    for (const auto& c : configurations) cs.push_back(Json{{"app", c.app.toStdString()}, {"configuration", c.value}});
    all["configurations"] = std::move(cs);
    Json es = Json::array();
    for (const auto& e : extensions)
        es.push_back(Json{{"identifier", e.identifier.toStdString()},
                          {"bundlePath", e.bundlePath.toStdString()},
                          {"executable", e.executable.toStdString()},
                          {"shortVersion", e.shortVersion.toStdString()},
                          {"buildVersion", e.buildVersion.toStdString()},
                          {"approved", e.approved},
                          {"active", e.active},
                          {"app", e.app.toStdString()},
                          {"applicationPath", e.applicationPath.toStdString()}});
    all["extensions"] = std::move(es);
    Json errors = Json::object();
    for (const auto& [id, e] : lastErrors) errors[id.toStdString()] = e.toJson();
    all["lastErrors"] = std::move(errors);

    // The replace handler writes a replacement character for bytes that are not valid UTF-8, where
    // the default handler would throw out of save().
    const std::string bytes = all.dump(1, ' ', false, Json::error_handler_t::replace);
    *why = writeFileAtomically(file, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // An empty message is how writeFileAtomically() reports success, so `why` is overwritten in
    // the good case too.
    if (!why->isEmpty()) return false;
    return true;
}

}  // namespace nimbara::netext
