#include "platform/netext/daemon/daemon_state.h"

#include "platform/atomicfile/atomic_file_qt.h"

#include <QFile>

namespace nimbara::netext {

using Json = nlohmann::ordered_json;

DaemonState::Configuration* DaemonState::find(const QString& app, const QString& id) {
    for (auto& c : configurations)
        if (c.app == app && c.id() == id) return &c;
    return nullptr;
}

DaemonState::Extension* DaemonState::extension(const QString& identifier) {
    for (auto& e : extensions)
        if (e.identifier == identifier) return &e;
    return nullptr;
}

namespace {
QString text(const Json& j, const char* key) { return QString::fromStdString(j.value(key, std::string())); }
}  // namespace

bool DaemonState::load(const QString& file, QString* why) {
    QFile f(file);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    const Json all = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!all.is_object()) {
        *why = QStringLiteral("not a JSON object");
        return false;
    }
    configurations.clear();
    extensions.clear();
    lastErrors.clear();
    for (const Json& c : all.value("configurations", Json::array())) {
        if (!c.is_object() || !c.value("configuration", Json()).is_object()) continue;
        configurations.push_back(Configuration{text(c, "app"), c.at("configuration")});
    }
    for (const Json& e : all.value("extensions", Json::array())) {
        if (!e.is_object()) continue;
        extensions.push_back(Extension{text(e, "identifier"), text(e, "bundlePath"), text(e, "executable"),
                                       text(e, "shortVersion"), text(e, "buildVersion"), e.value("approved", false),
                                       e.value("active", false)});
    }
    const Json errors = all.value("lastErrors", Json::object());
    if (errors.is_object())
        for (auto it = errors.begin(); it != errors.end(); ++it)
            if (auto e = Error::fromJson(it.value())) lastErrors[QString::fromStdString(it.key())] = *e;
    return true;
}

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
                          {"active", e.active}});
    all["extensions"] = std::move(es);
    Json errors = Json::object();
    for (const auto& [id, e] : lastErrors) errors[id.toStdString()] = e.toJson();
    all["lastErrors"] = std::move(errors);

    const std::string bytes = all.dump(1, ' ', false, Json::error_handler_t::replace);
    *why = writeFileAtomically(file, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!why->isEmpty()) return false;
    return true;
}

}  // namespace nimbara::netext
