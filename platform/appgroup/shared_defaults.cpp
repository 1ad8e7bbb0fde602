#include "platform/appgroup/shared_defaults.h"

#include "platform/appgroup/app_group.h"
#include "platform/atomicfile/atomic_file_qt.h"
#include "platform/json/json_nesting.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <map>
#include <mutex>
#include <set>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcDefaults, "nimbara.appgroup")

namespace nimbara {

namespace {

using Json = nlohmann::ordered_json;
// Per key, the value a failed write left (nothing: a removal).
using Unsaved = std::map<std::string, std::optional<Json>>;

// This process's unsaved values of every suite file, and the files whose leftovers
// were cleaned (suites are opened anew for each use, from more than one thread).
struct ProcessMemory {
    std::mutex lock;
    std::map<QString, Unsaved> unsaved;
    std::set<QString> cleaned;
};
ProcessMemory& processMemory() {
    static ProcessMemory memory;
    return memory;
}

}  // namespace

std::optional<SharedDefaults> SharedDefaults::open(const QString& suiteName) {
    const auto container = AppGroup::containerPath(suiteName);
    if (!container) return std::nullopt;
    const QString dir = *container + QStringLiteral("/Library/Preferences");
    if (!QDir().mkpath(dir)) return std::nullopt;
    ::chmod(QFile::encodeName(*container + QStringLiteral("/Library")).constData(), 0700);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    SharedDefaults suite(dir + QLatin1Char('/') + suiteName + QStringLiteral(".json"));
    auto& memory = processMemory();
    std::lock_guard guard(memory.lock);
    if (memory.cleaned.insert(suite.file_).second) removeStaleTemporaryFiles(suite.file_);
    return suite;
}

Json SharedDefaults::read() const {
    Json all = Json::object();
    QFile f(file_);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        // Written back whole with the next change: a value nested without end would
        // take the writer's stack with it, so such a file reads as empty.
        if (jsonNestingWithin(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
            auto parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
            if (parsed.is_object()) all = std::move(parsed);
        }
    }
    auto& memory = processMemory();
    std::lock_guard guard(memory.lock);
    if (const auto held = memory.unsaved.find(file_); held != memory.unsaved.end()) {
        for (const auto& [key, value] : held->second) {
            if (value)
                all[key] = *value;
            else
                all.erase(key);
        }
    }
    return all;
}

bool SharedDefaults::write(const Json& all) const {
    const std::string text = all.dump(2, ' ', false, Json::error_handler_t::replace);
    const QString error = writeFileAtomically(file_, QByteArrayView(text.data(), qsizetype(text.size())));
    if (!error.isEmpty()) qCWarning(lcDefaults).noquote() << "cannot save the shared defaults:" << error;
    return error.isEmpty();
}

bool SharedDefaults::change(const std::string& key, std::optional<Json> value) {
    Json all = read();
    auto& memory = processMemory();
    {
        std::lock_guard guard(memory.lock);
        const auto held = memory.unsaved.find(file_);
        const bool unsaved = held != memory.unsaved.end() && held->second.count(key) > 0;
        // A value the file already holds costs no write: each write replaces the file and
        // syncs it to disk (a start saves its configuration each time, mostly the same one).
        const auto current = all.find(key);
        const bool same = value ? current != all.end() && *current == *value : current == all.end();
        if (same && !unsaved) return true;
    }
    if (value)
        all[key] = *value;
    else
        all.erase(key);
    const bool written = write(all);
    std::lock_guard guard(memory.lock);
    if (written) {
        memory.unsaved.erase(file_);  // `all` carried every unsaved value
    } else {
        memory.unsaved[file_][key] = std::move(value);
    }
    return written;
}

bool SharedDefaults::synchronize() {
    {
        auto& memory = processMemory();
        std::lock_guard guard(memory.lock);
        if (memory.unsaved.count(file_) == 0) return true;
    }
    const Json all = read();
    if (!write(all)) return false;
    auto& memory = processMemory();
    std::lock_guard guard(memory.lock);
    memory.unsaved.erase(file_);
    return true;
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
    return change(key.toStdString(), Json(value.toStdString()));
}

bool SharedDefaults::setBoolean(const QString& key, bool value) { return change(key.toStdString(), Json(value)); }

bool SharedDefaults::remove(const QString& key) { return change(key.toStdString(), std::nullopt); }

}  // namespace nimbara
