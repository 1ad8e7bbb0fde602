#pragma once

#include "app/connection/probing/abort_signal.h"

#include <QHash>
#include <QString>

#include <any>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

// One caller waiting for a task's result.
struct ProbeWaiter {
    AbortSignal signal;
    AbortSignal::CallbackId callback = 0;
    bool completed = false;
    std::any result;
    std::coroutine_handle<> handle;

    void complete(std::any value);
};

// A keyed probe: run once for every caller that asked for the same key meanwhile.
struct ProbeTask {
    using Runner = std::function<QCoro::Task<std::any>(AbortSignal cancel)>;

    QString key;
    Runner runner;
    std::vector<std::shared_ptr<ProbeWaiter>> waiters;
    AbortSignal cancel;
    bool highPriority = false;
    bool started = false;
    bool done = false;
    bool highAtStart = false;
};

// App's one pool for network probes: at most `limit` tasks at once, requests for the
// same key merged into one run, high-priority tasks first without starving the
// others, each run bounded by `taskTimeout`. A task whose callers all gave up never
// starts, or has its cancel signal fired when it runs already.
class ProbeScheduler {
public:
    static constexpr int kLimit = 6;
    static constexpr qint64 kTaskTimeoutMs = 12'000;

    explicit ProbeScheduler(int limit = kLimit, qint64 taskTimeoutMs = kTaskTimeoutMs);
    ProbeScheduler(const ProbeScheduler&) = delete;
    ProbeScheduler& operator=(const ProbeScheduler&) = delete;
    ~ProbeScheduler();

    // The process's pool, made on first use.
    static ProbeScheduler& instance();

    // The result of the task for `key` (joining one that is waiting or running), or
    // nothing: when `caller` fired before or while waiting, when the run failed, took
    // longer than the time-out or was cancelled, or gave a value of another type.
    // Never fails. `task` is called once per run with the task's own cancel signal.
    template <typename T>
    QCoro::Task<std::optional<T>> run(AbortSignal caller, bool highPriority,
                                      std::function<QCoro::Task<T>(AbortSignal)> task, QString key) {
        ProbeTask::Runner runner = [task = std::move(task)](AbortSignal cancel) { return toAny<T>(task(cancel)); };
        QCoro::Task<std::any> untyped = runUntyped(std::move(caller), highPriority, std::move(runner), std::move(key));
        std::any result = co_await std::move(untyped);
        if (T* value = std::any_cast<T>(&result)) co_return std::move(*value);
        co_return std::nullopt;
    }

    // The same with the value type left open: an empty std::any for nothing.
    QCoro::Task<std::any> runUntyped(AbortSignal caller, bool highPriority, ProbeTask::Runner runner, QString key);

    int limit() const;
    int running() const;
    int runningHigh() const;
    int waitingHigh() const;
    int waitingNormal() const;
    // A task that a new request with this key would join.
    bool hasTask(const QString& key) const;

private:
    template <typename T>
    static QCoro::Task<std::any> toAny(QCoro::Task<T> task) {
        T value = co_await std::move(task);
        co_return std::any(std::move(value));
    }

    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace nimbara
