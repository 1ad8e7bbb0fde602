/*
 * Keeps the settings in a map and rewrites the whole JSON file from it. The setters go through
 * put(), which changes memory and then calls write(); remove() does the same with an erase.
 * write() either persists at once or, under a Batch, suspends on a shared pending write. The last
 * batch to end calls flush(), which persists once and resumes those waiters with the common
 * outcome. A failed write sets unsaved_, which makes later calls write again even when they change
 * nothing.
 */
#include "platform/seams/preferences.h"

#include "platform/atomicfile/atomic_file_qt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcPrefs, "nimbara.preferences")

namespace nimbara {

namespace {
std::unique_ptr<Preferences>& instanceSlot() {
    static std::unique_ptr<Preferences> instance;
    return instance;
}
QString& directoryOverride() {
    static QString dir;
    return dir;
}
constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}  // namespace

// The test override wins over the environment variable, and a variable set to an empty text counts
// as unset.
QString Preferences::defaultDirectory() {
    if (!directoryOverride().isEmpty()) return directoryOverride();
    const QByteArray env = qgetenv("NIMBARA_PREFERENCES_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/nimbara");
}

// The old store goes first: its destructor flushes waiting writes to the path it was built with.
// An empty `directory` lifts the override.
void Preferences::resetForTesting(const QString& directory) {
    instanceSlot().reset();
    directoryOverride() = directory;
}

Preferences* Preferences::openedInstance() { return instanceSlot().get(); }

// Nothing here suspends, so the store is loaded by the time the call returns its task.
QCoro::Task<Preferences*> Preferences::open() {
    auto& slot = instanceSlot();
    if (!slot) {
        slot.reset(new Preferences(defaultDirectory()));
        slot->load();
    }
    co_return slot.get();
}

Preferences::Preferences(QString directory)
    : directory_(std::move(directory)), file_(directory_ + QStringLiteral("/preferences.json")) {}

// The flush comes first, while the members are intact, so coroutines waiting on a batch are
// resumed rather than left suspended. Dropping life_ then tells a surviving Batch not to touch
// store_.
Preferences::~Preferences() {
    flush();
    life_.reset();
}

Preferences::Batch::Batch(Preferences& store) : store_(&store), alive_(store.life_) { ++store.batches_; }

// Batches nest by count: with two alive, the first to end takes batches_ from 2 to 1 and writes
// nothing, the second reaches 0 and flushes.
Preferences::Batch::~Batch() {
    if (alive_.expired()) return;
    if (--store_->batches_ == 0) store_->flush();
}

bool Preferences::flush() {
    // Detached before persisting, so a write started by a listener or a resumed waiter does not
    // join one that is already being finished.
    const std::shared_ptr<PendingWrite> pending = std::exchange(pending_, nullptr);
    if (!pending) return !unsaved_;
    const bool ok = persist();
    // Set before resuming: a waiter reads it at once in await_resume().
    pending->outcome = ok;
    // A copy: a waiter resumed may write again.
    const auto waiters = std::move(pending->waiters);
    for (std::coroutine_handle<> waiter : waiters) waiter.resume();
    return ok;
}

// Three setters called under one batch share one PendingWrite: the first creates it, the others
// add themselves as waiters, and all three answer the same outcome.
QCoro::Task<bool> Preferences::write() {
    if (batches_ == 0 && !pending_) co_return persist();
    if (!pending_) pending_ = std::make_shared<PendingWrite>();
    // The awaiter holds the write: its outcome outlives the store's own reference to it.
    WriteAwaiter batch{pending_};
    const bool ok = co_await batch;
    co_return ok;
}

void Preferences::load() {
    // A copy of every setting, the session and the engine configuration included.
    removeStaleTemporaryFiles(file_);
    QFile f(file_);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        // Set aside like an unparsable file: the next write must not replace the
        // user's settings with defaults.
        const QString why = f.errorString();
        const QString aside = file_ + QStringLiteral(".bad");
        // QFile::rename() does not replace an existing file, so an older set-aside copy has to go
        // first.
        QFile::remove(aside);
        const bool kept = QFile::rename(file_, aside);
        qCWarning(lcPrefs).noquote() << "cannot read" << file_ << "-" << why << "- starting from defaults"
                                     << (kept ? QStringLiteral("- kept as ") + aside : QStringLiteral("- could not set it aside"));
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();

    // Filled aside and moved into the members only when the whole document was read; a failure
    // halfway leaves the store empty rather than partly loaded.
    std::map<QString, Value> loaded;
    std::map<QString, std::string> unreadable;
    QString problem;
    try {
        // An empty file is no valid JSON either: parse() throws and the file is set aside.
        const auto doc = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
        if (!doc.is_object()) throw std::runtime_error("top level is not an object");
        for (const auto& [k, v] : doc.items()) {
            const QString key = QString::fromStdString(k);
            std::optional<Value> value;
            if (v.is_string()) {
                value = QString::fromStdString(v.get<std::string>());
            } else if (v.is_boolean()) {
                value = v.get<bool>();
            } else if (v.is_number_unsigned()) {
                // The parser reports non-negative integers as unsigned. 9223372036854775808, one
                // above the qint64 maximum, is left unread here instead of wrapping to a negative
                // number.
                if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                    value = static_cast<qint64>(v.get<std::uint64_t>());
            } else if (v.is_number_integer()) {
                value = static_cast<qint64>(v.get<std::int64_t>());
            } else if (v.is_array() &&
                       std::all_of(v.begin(), v.end(), [](const nlohmann::json& e) { return e.is_string(); })) {
                QStringList list;
                for (const auto& e : v) list << QString::fromStdString(e.get<std::string>());
                value = list;
            }
            if (value) {
                loaded.emplace(key, std::move(*value));
            } else {
                // One value nobody here can read spoils nothing else.
                qCWarning(lcPrefs).noquote() << "preference" << key << "holds a value of an unsupported kind; skipped";
                // Kept as JSON text, which persist() parses and writes back.
                unreadable.emplace(key, v.dump());
            }
        }
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }

    if (problem.isEmpty()) {
        values_ = std::move(loaded);
        unreadable_ = std::move(unreadable);
        return;
    }
    const QString aside = file_ + QStringLiteral(".bad");
    QFile::remove(aside);
    const bool kept = QFile::rename(file_, aside);
    qCWarning(lcPrefs).noquote() << "preference file" << file_ << "is unusable (" << problem << "); starting from defaults"
                                 << (kept ? QStringLiteral("- kept as ") + aside : QStringLiteral("- could not set it aside"));
}

// Rewrites the complete file from both maps, records in unsaved_ whether that failed, and on
// success calls the listeners before returning, so they run ahead of the waiters that flush()
// resumes.
bool Preferences::persist() {
    QDir dir(directory_);
    bool ok = dir.mkpath(QStringLiteral("."));
    // Applied at each write, so a directory that already existed with wider permissions is
    // narrowed too.
    if (ok) QFile::setPermissions(directory_, kOwnerOnlyDir);

    // Every key in order, the unreadable ones as they were read.
    std::map<QString, nlohmann::ordered_json> entries;
    for (const auto& [key, raw] : unreadable_) entries[key] = nlohmann::ordered_json::parse(raw);
    for (const auto& [key, value] : values_) {
        auto& slot = entries[key];
        std::visit(
            [&slot](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, QString>) {
                    slot = v.toStdString();
                } else if constexpr (std::is_same_v<V, QStringList>) {
                    slot = nlohmann::ordered_json::array();
                    for (const auto& s : v) slot.push_back(s.toStdString());
                } else {
                    slot = v;
                }
            },
            value);
    }
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the sorted order of `entries` carries over to the
    // file.
    for (auto& [key, entry] : entries) doc[key.toStdString()] = std::move(entry);
    const std::string text = doc.dump(2);

    QString error = ok ? writeFileAtomically(file_, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())))
                       : QStringLiteral("cannot create the directory");
    ok = error.isEmpty();
    // Warns once per run of failures; a write that succeeds arms the warning again.
    if (!ok && !warnedUnwritable_) {
        warnedUnwritable_ = true;
        qCWarning(lcPrefs).noquote() << "cannot write" << file_ << "-" << error << "- keeping preferences in memory";
    } else if (ok) {
        warnedUnwritable_ = false;
    }
    unsaved_ = !ok;
    if (ok) {
        // A copy: a listener may add or remove listeners.
        const auto listeners = savedListeners_;
        for (const auto& [id, listener] : listeners) listener();
    }
    return ok;
}

// The counter is shared by all stores in the process and starts at 1, so 0 never names a listener.
int Preferences::addSavedListener(std::function<void()> listener) {
    static int lastId = 0;
    savedListeners_.emplace_back(++lastId, std::move(listener));
    return lastId;
}

// An unknown id is ignored. A listener removed while persist() is calling listeners may still be
// called in that round, which runs over a copy.
void Preferences::removeSavedListener(int id) {
    std::erase_if(savedListeners_, [id](const auto& entry) { return entry.first == id; });
}

// `key` is a reference the caller may let go once the task suspends, so it must not be used after
// a co_await.
QCoro::Task<bool> Preferences::put(const QString& key, Value value) {
    // A value the file already holds costs no write: each write replaces the whole
    // file and syncs it to disk, on App's only thread (a connect writes some each time).
    const auto held = values_.find(key);
    // The comparison covers the kind as well: the text "1" and the integer 1 differ and cause a
    // write.
    if (!unsaved_ && held != values_.end() && held->second == value) {
        // Held in memory and on its way to the file: it waits for that write.
        if (pending_) co_return co_await write();
        co_return true;
    }
    // A key lives in one of the two maps, never both; setting it gives up the unreadable value.
    unreadable_.erase(key);
    values_.insert_or_assign(key, std::move(value));
    co_return co_await write();
}

QCoro::Task<bool> Preferences::setString(const QString& key, const QString& value) { return put(key, value); }
QCoro::Task<bool> Preferences::setInt(const QString& key, qint64 value) { return put(key, value); }
QCoro::Task<bool> Preferences::setBool(const QString& key, bool value) { return put(key, value); }
QCoro::Task<bool> Preferences::setStringList(const QString& key, const QStringList& value) { return put(key, value); }

// Removing an absent key answers true without a write when the file is up to date. While a write
// is pending it waits for that one, and after a failed write it tries the file again.
QCoro::Task<bool> Preferences::remove(const QString& key) {
    // After a failed write the file may still hold the key.
    const bool held = values_.erase(key) + unreadable_.erase(key) > 0;
    if (!held && !unsaved_ && !pending_) co_return true;
    co_return co_await write();
}

// In key order, and without the keys whose values could not be read; contains() leaves those out
// as well.
QStringList Preferences::keys() const {
    QStringList out;
    for (const auto& [k, v] : values_) out << k;
    return out;
}

// A missing or unreadable key gives nullopt, while a value of another kind throws: getInt() on the
// stored text "5" does not convert it.
template <typename T>
std::optional<T> Preferences::get(const QString& key, const char* kind) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    throw PreferenceKindError("preference " + key.toStdString() + " is not " + kind);
}

std::optional<QString> Preferences::getString(const QString& key) const { return get<QString>(key, "a text"); }
std::optional<qint64> Preferences::getInt(const QString& key) const { return get<qint64>(key, "an integer"); }
std::optional<bool> Preferences::getBool(const QString& key) const { return get<bool>(key, "a boolean"); }
std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    return get<QStringList>(key, "a list of texts");
}

}  // namespace nimbara
