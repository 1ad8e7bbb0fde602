#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

// A stored value read as the wrong kind (text read as an integer, and so on).
class PreferenceKindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform key-value store: text, 64-bit integer, boolean and list-of-text values
// under text keys, kept in memory and persisted as one JSON file (0600 in a 0700
// directory). Writes change the in-memory copy at once, then replace the file
// atomically; writes made together under a Batch share one replacement. A file that is not a JSON object is set aside as "<file>.bad" and the
// store starts empty; a value of another kind (a fraction, a null, an object, as a
// newer version may write) is skipped alone and written back as it was until its
// key is set or removed. A directory that cannot be written keeps the store working
// in memory.
class Preferences {
public:
    using Value = std::variant<QString, qint64, bool, QStringList>;

    // The process's store, loaded on the first call.
    static QCoro::Task<Preferences*> open();
    // The store when it is already open, else nullptr.
    static Preferences* openedInstance();

    // Where the file lives: $NIMBARA_PREFERENCES_DIR, else <XDG config>/nimbara.
    static QString defaultDirectory();
    // Tests: drop the process's instance and use `directory` for the next open().
    static void resetForTesting(const QString& directory);

    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    bool contains(const QString& key) const { return values_.count(key) > 0; }
    QStringList keys() const;

    // Each answers whether the value reached the file.
    QCoro::Task<bool> setString(const QString& key, const QString& value);
    QCoro::Task<bool> setInt(const QString& key, qint64 value);
    QCoro::Task<bool> setBool(const QString& key, bool value);
    QCoro::Task<bool> setStringList(const QString& key, const QStringList& value);
    QCoro::Task<bool> remove(const QString& key);

    QString filePath() const { return file_; }

    // Writes made while a batch lives change memory at once and wait for one
    // replacement of the file, made when the last batch ends (or the store goes).
    // A batch holds no wait of its own writes: it groups writes started together.
    class Batch {
    public:
        explicit Batch(Preferences& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Preferences* store_;
        std::weak_ptr<int> alive_;
    };

    // Writes now what waits for a batch's end; answers whether the file holds every
    // value (true when nothing waits and the last write reached it).
    bool flush();

    // Called after each write that reached the file; the values an earlier failed
    // write kept only in memory are in the file then too. Answers an id for
    // removeSavedListener.
    int addSavedListener(std::function<void()> listener);
    void removeSavedListener(int id);

    ~Preferences();

private:
    // The write the writes of one turn wait on: its outcome, and whom to resume.
    struct PendingWrite {
        std::optional<bool> outcome;
        std::vector<std::coroutine_handle<>> waiters;
    };
    // Awaited by value (a coroutine may copy what it awaits): it shares the write.
    struct WriteAwaiter {
        std::shared_ptr<PendingWrite> write;
        bool await_ready() const noexcept { return write->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { write->waiters.push_back(waiter); }
        bool await_resume() const noexcept { return write->outcome.value_or(false); }
    };

    explicit Preferences(QString directory);
    void load();
    bool persist();
    // Writes at once, or within a batch waits for the batch's write.
    QCoro::Task<bool> write();
    QCoro::Task<bool> put(const QString& key, Value value);
    template <typename T>
    std::optional<T> get(const QString& key, const char* kind) const;

    QString directory_;
    QString file_;
    std::map<QString, Value> values_;
    // The values read as none of the kinds above, by key: their JSON text.
    std::map<QString, std::string> unreadable_;
    bool warnedUnwritable_ = false;
    bool unsaved_ = false;  // the last write failed: the file may not hold what values_ holds
    std::vector<std::pair<int, std::function<void()>>> savedListeners_;
    std::shared_ptr<PendingWrite> pending_;
    int batches_ = 0;
    // Gone with the store: a batch outliving it finds no store then.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace nimbara
