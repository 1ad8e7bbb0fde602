#include "platform/appgroup/shared_defaults.h"

#include "platform/appgroup/app_group.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace nimbara {

std::optional<SharedDefaults> SharedDefaults::open(const QString& suiteName) {
    const auto container = AppGroup::containerPath(suiteName);
    if (!container) return std::nullopt;
    const QString dir = *container + QStringLiteral("/Library/Preferences");
    if (!QDir().mkpath(dir)) return std::nullopt;
    ::chmod(QFile::encodeName(*container + QStringLiteral("/Library")).constData(), 0700);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return SharedDefaults(dir + QLatin1Char('/') + suiteName + QStringLiteral(".json"));
}

nlohmann::ordered_json SharedDefaults::read() const {
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly)) return nlohmann::ordered_json::object();
    const QByteArray bytes = f.readAll();
    auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::ordered_json::object();
}

bool SharedDefaults::write(const nlohmann::ordered_json& all) const {
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

std::optional<QString> SharedDefaults::string(const QString& key) const {
    const auto all = read();
    const auto it = all.find(key.toStdString());
    if (it == all.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> SharedDefaults::boolean(const QString& key) const {
    const auto all = read();
    const auto it = all.find(key.toStdString());
    if (it == all.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

bool SharedDefaults::setString(const QString& key, const QString& value) {
    auto all = read();
    const std::string name = key.toStdString();
    const std::string text = value.toStdString();
    // A value the file already holds costs no write: each write replaces the file and
    // syncs it to disk (a start saves its configuration each time, mostly the same one).
    if (const auto it = all.find(name); it != all.end() && it->is_string() && it->get_ref<const std::string&>() == text)
        return true;
    all[name] = text;
    return write(all);
}

bool SharedDefaults::setBoolean(const QString& key, bool value) {
    auto all = read();
    const std::string name = key.toStdString();
    if (const auto it = all.find(name); it != all.end() && it->is_boolean() && it->get<bool>() == value) return true;
    all[name] = value;
    return write(all);
}

bool SharedDefaults::remove(const QString& key) {
    auto all = read();
    if (all.erase(key.toStdString()) == 0) return true;
    return write(all);
}

}  // namespace nimbara
