#include "app/connection/probing/probe_scheduler.h"

#include "app/connection/probing/probe_race.h"

#include <algorithm>

namespace nimbara {

void ProbeWaiter::complete(std::any value) {
    if (completed) return;
    completed = true;
    result = std::move(value);
    if (auto h = std::exchange(handle, {})) h.resume();
}

struct ProbeScheduler::Core : std::enable_shared_from_this<Core> {
    int limit;
    qint64 taskTimeoutMs;
    std::deque<std::shared_ptr<ProbeTask>> highQueue;
    std::deque<std::shared_ptr<ProbeTask>> normalQueue;
    QHash<QString, std::shared_ptr<ProbeTask>> tasksByKey;
    int running = 0;
    int runningHigh = 0;

    void pump();
    void startTask(const std::shared_ptr<ProbeTask>& task);
    void finishTask(const std::shared_ptr<ProbeTask>& task, std::any result);
    void dropWaiter(const std::shared_ptr<ProbeTask>& task, const std::shared_ptr<ProbeWaiter>& waiter);
    // Runs one started task under the time-out and reports its end to the pool, when
    // the pool still exists.
    static QCoro::Task<> drive(std::weak_ptr<Core> weakCore, std::shared_ptr<ProbeTask> task, qint64 timeoutMs);
    // Inside a coroutine, so that a runner that throws before its first suspension
    // fails this task instead of the pool. (Held by pointer: GCC 12 misreads an
    // optional std::any in the race as used uninitialised.)
    static QCoro::Task<std::shared_ptr<std::any>> callRunner(std::shared_ptr<ProbeTask> task) {
        QCoro::Task<std::any> run = task->runner(task->cancel);
        std::any value = co_await std::move(run);
        co_return std::make_shared<std::any>(std::move(value));
    }

    void forgetKey(const std::shared_ptr<ProbeTask>& task) {
        const auto it = tasksByKey.constFind(task->key);
        if (it != tasksByKey.cend() && it.value() == task) tasksByKey.erase(it);
    }
};

namespace {

struct WaiterAwaiter {
    std::shared_ptr<ProbeWaiter> waiter;
    bool await_ready() const noexcept { return waiter->completed; }
    void await_suspend(std::coroutine_handle<> h) { waiter->handle = h; }
    void await_resume() const noexcept {}
};

bool removeFrom(std::deque<std::shared_ptr<ProbeTask>>& queue, const std::shared_ptr<ProbeTask>& task) {
    const auto it = std::find(queue.begin(), queue.end(), task);
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

}  // namespace

ProbeScheduler::ProbeScheduler(int limit, qint64 taskTimeoutMs) : core_(std::make_shared<Core>()) {
    core_->limit = std::max(1, limit);
    core_->taskTimeoutMs = taskTimeoutMs;
}

ProbeScheduler::~ProbeScheduler() = default;

ProbeScheduler& ProbeScheduler::instance() {
    static ProbeScheduler scheduler;
    return scheduler;
}

int ProbeScheduler::limit() const { return core_->limit; }
int ProbeScheduler::running() const { return core_->running; }
int ProbeScheduler::runningHigh() const { return core_->runningHigh; }
int ProbeScheduler::waitingHigh() const { return static_cast<int>(core_->highQueue.size()); }
int ProbeScheduler::waitingNormal() const { return static_cast<int>(core_->normalQueue.size()); }
bool ProbeScheduler::hasTask(const QString& key) const { return core_->tasksByKey.contains(key); }

QCoro::Task<std::any> ProbeScheduler::runUntyped(AbortSignal caller, bool highPriority, ProbeTask::Runner runner,
                                                 QString key) {
    if (caller.fired()) co_return std::any();
    // Held for the whole wait: a pool that goes away leaves its callers answered.
    const std::shared_ptr<Core> core = core_;

    std::shared_ptr<ProbeTask> task = core->tasksByKey.value(key);
    if (!task) {
        task = std::make_shared<ProbeTask>();
        task->key = key;
        task->runner = std::move(runner);
        task->highPriority = highPriority;
        core->tasksByKey.insert(key, task);
        (highPriority ? core->highQueue : core->normalQueue).push_back(task);
    } else if (highPriority && !task->highPriority && !task->started) {
        task->highPriority = true;
        if (removeFrom(core->normalQueue, task)) core->highQueue.push_back(task);
    }

    auto waiter = std::make_shared<ProbeWaiter>();
    waiter->signal = caller;
    task->waiters.push_back(waiter);
    std::weak_ptr<Core> weakCore = core;
    std::weak_ptr<ProbeTask> weakTask = task;
    std::weak_ptr<ProbeWaiter> weakWaiter = waiter;
    waiter->callback = caller.add([weakCore, weakTask, weakWaiter] {
        const auto c = weakCore.lock();
        const auto t = weakTask.lock();
        const auto w = weakWaiter.lock();
        if (c && t && w) c->dropWaiter(t, w);
    });

    core->pump();

    WaiterAwaiter awaiter{waiter};
    co_await awaiter;
    co_return std::move(waiter->result);
}

namespace {

// The first waiting task that someone still waits for. A task whose every caller's
// signal has fired is being dropped right now (its callers' callbacks run one after
// the other): starting it would open a connection nobody wants.
std::deque<std::shared_ptr<ProbeTask>>::iterator firstWanted(std::deque<std::shared_ptr<ProbeTask>>& queue) {
    return std::find_if(queue.begin(), queue.end(), [](const std::shared_ptr<ProbeTask>& task) {
        return std::any_of(task->waiters.begin(), task->waiters.end(),
                           [](const std::shared_ptr<ProbeWaiter>& w) { return !w->signal.fired(); });
    });
}

}  // namespace

void ProbeScheduler::Core::pump() {
    while (running < limit) {
        const auto high = firstWanted(highQueue);
        const auto normal = firstWanted(normalQueue);
        const bool highWaiting = high != highQueue.end();
        const bool normalWaiting = normal != normalQueue.end();
        if (!highWaiting && !normalWaiting) return;
        // High first, except that normal tasks get the slot while the high ones
        // already hold all but two of them.
        const bool takeNormal = !highWaiting || (normalWaiting && runningHigh >= std::max(1, limit - 2));
        std::shared_ptr<ProbeTask> task = takeNormal ? *normal : *high;
        if (takeNormal)
            normalQueue.erase(normal);
        else
            highQueue.erase(high);
        startTask(task);
    }
}

void ProbeScheduler::Core::startTask(const std::shared_ptr<ProbeTask>& task) {
    task->started = true;
    task->highAtStart = task->highPriority;
    ++running;
    if (task->highAtStart) ++runningHigh;
    drive(weak_from_this(), task, taskTimeoutMs);
}

void ProbeScheduler::Core::finishTask(const std::shared_ptr<ProbeTask>& task, std::any result) {
    --running;
    if (task->highAtStart) --runningHigh;
    task->done = true;
    forgetKey(task);
    const bool cancelled = task->cancel.fired();
    auto waiters = std::move(task->waiters);
    task->waiters.clear();
    for (const auto& waiter : waiters) {
        waiter->signal.remove(waiter->callback);
        waiter->complete(cancelled ? std::any() : result);
    }
    pump();
}

void ProbeScheduler::Core::dropWaiter(const std::shared_ptr<ProbeTask>& task, const std::shared_ptr<ProbeWaiter>& waiter) {
    const auto it = std::find(task->waiters.begin(), task->waiters.end(), waiter);
    if (it == task->waiters.end()) return;
    task->waiters.erase(it);
    waiter->signal.remove(waiter->callback);
    waiter->complete(std::any());
    if (!task->waiters.empty() || task->done) return;
    if (!task->started) {
        removeFrom(highQueue, task);
        removeFrom(normalQueue, task);
        forgetKey(task);
        task->done = true;
        return;
    }
    // Running with nobody left to tell: a new request makes a new task, and this one
    // is told to stop; it gives its slot back when its runner ends.
    forgetKey(task);
    task->cancel.fire();
}

QCoro::Task<> ProbeScheduler::Core::drive(std::weak_ptr<Core> weakCore, std::shared_ptr<ProbeTask> task,
                                          qint64 timeoutMs) {
    std::any result;
    {
        QCoro::Task<std::shared_ptr<std::any>> run = callRunner(task);
        // Nobody fires this one: the race is only against the time-out.
        AbortSignal never;
        QCoro::Task<RaceOutcome<std::shared_ptr<std::any>>> racing =
            ProbeRace::run<std::shared_ptr<std::any>>({}, timeoutMs, never, std::move(run));
        RaceOutcome<std::shared_ptr<std::any>> outcome = co_await std::move(racing);
        if (outcome.reason == RaceReason::timeout) task->cancel.fire();
        if (outcome.ok() && *outcome.value) result = std::move(**outcome.value);
    }
    if (const auto core = weakCore.lock()) core->finishTask(task, std::move(result));
}

}  // namespace nimbara
