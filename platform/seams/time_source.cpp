/*
 * Provides the process-wide clock and the timers that run on it. Timer handles take the source
 * current at their creation and keep its pointer with the timer's id, while sleep() turns a
 * single-shot timer into a coroutine pause. The system source maps ids to QTimers driven by the
 * event loop; the manual one keeps due times in a map and fires them from advance().
 */
#include "platform/seams/time_source.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <limits>
#include <unordered_map>

namespace nimbara {

namespace {
TimeSource* g_override = nullptr;

struct SleepAwaiter {
    TimeSource& source;
    qint64 ms;
    // A negative wait does not suspend at all. Zero still goes through a timer, so the coroutine
    // gives way once.
    bool await_ready() const noexcept { return ms < 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        source.startTimer(ms, false, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<> TimeSource::sleep(qint64 ms) {
    SleepAwaiter awaiter{*this, ms};
    co_await awaiter;
}

namespace {
SystemTimeSource& systemSource() {
    static SystemTimeSource system;
    return system;
}

// The system clock lasts; a test clock that has since been replaced may be gone.
bool stillThere(const TimeSource* source) { return source == &systemSource() || source == g_override; }
}  // namespace

TimeSource& TimeSource::instance() {
    if (g_override) return *g_override;
    return systemSource();
}

void TimeSource::setInstance(TimeSource* source) { g_override = source; }

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // The timer held so far has to be stopped first, or it would run on with no handle left to
        // cancel it. Clearing the other id then keeps the moved-from handle from cancelling the
        // timer it gave up.
        cancel();
        source_ = other.source_;
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

Timer Timer::singleShot(qint64 ms, std::function<void()> callback) {
    auto& source = TimeSource::instance();
    return Timer(&source, source.startTimer(ms, false, std::move(callback)));
}

Timer Timer::periodic(qint64 ms, std::function<void()> callback) {
    auto& source = TimeSource::instance();
    return Timer(&source, source.startTimer(ms, true, std::move(callback)));
}

void Timer::cancel() {
    // Both sources number timers from 1, so id 0 means no timer. The pointer is compared before it
    // is used, because a replaced test clock may already be destroyed.
    if (id_ && source_ && stillThere(source_)) source_->cancelTimer(id_);
    id_ = 0;
}

bool Timer::isActive() const { return id_ && source_ && stillThere(source_) && source_->isTimerActive(id_); }

// --- system clock ---

struct SystemTimeSource::Impl {
    QElapsedTimer elapsed;
    TimerId nextId = 1;
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
};

SystemTimeSource::SystemTimeSource() : d(std::make_unique<Impl>()) { d->elapsed.start(); }

SystemTimeSource::~SystemTimeSource() {
    // The timers have no parent, and their handlers capture this object, so they must go with it.
    for (auto& [id, timer] : d->timers) delete timer.data();
}

qint64 SystemTimeSource::wallMs() const { return QDateTime::currentMSecsSinceEpoch(); }

qint64 SystemTimeSource::monotonicMs() const { return d->elapsed.elapsed(); }

TimerId SystemTimeSource::startTimer(qint64 ms, bool periodic, std::function<void()> callback) {
    const TimerId id = d->nextId++;
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!periodic);
    // QTimer takes an int, so the wait is clamped: -5 becomes 0, and 3,000,000,000 becomes
    // 2,147,483,647 ms, about 24.8 days.
    timer->setInterval(static_cast<int>(qBound<qint64>(qint64(0), ms, qint64(std::numeric_limits<int>::max()))));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, periodic, cb = std::move(callback)] {
        // A single-shot timer leaves the map before its callback runs, so isTimerActive already
        // answers false inside it. deleteLater keeps the QTimer, and with it the running handler,
        // alive until control is back in the event loop.
        if (!periodic) {
            auto it = d->timers.find(id);
            if (it != d->timers.end()) {
                it->second->deleteLater();
                d->timers.erase(it);
            }
        }
        cb();
    });
    d->timers.emplace(id, timer);
    timer->start();
    return id;
}

void SystemTimeSource::cancelTimer(TimerId id) {
    auto it = d->timers.find(id);
    if (it == d->timers.end()) return;
    if (it->second) {
        it->second->stop();
        // A periodic callback may cancel its own timer, so the QTimer cannot be deleted on the
        // spot.
        it->second->deleteLater();
    }
    d->timers.erase(it);
}

bool SystemTimeSource::isTimerActive(TimerId id) const { return d->timers.count(id) > 0; }

// --- manual clock ---

ManualClock::ManualClock(qint64 wallStartMs) : wall_(wallStartMs) {}

TimerId ManualClock::startTimer(qint64 ms, bool periodic, std::function<void()> callback) {
    const TimerId id = nextId_++;
    const qint64 delay = std::max<qint64>(0, ms);
    // A periodic interval is at least 1: 0 marks a single-shot entry, and a zero period would keep
    // advance() at the same instant for good.
    timers_.emplace(id, Entry{mono_ + delay, periodic ? std::max<qint64>(1, delay) : 0, std::move(callback)});
    return id;
}

void ManualClock::cancelTimer(TimerId id) { timers_.erase(id); }

bool ManualClock::isTimerActive(TimerId id) const { return timers_.count(id) > 0; }

qint64 ManualClock::nextDueIn() const {
    qint64 best = -1;
    for (const auto& [id, e] : timers_)
        if (best < 0 || e.due - mono_ < best) best = std::max<qint64>(0, e.due - mono_);
    return best;
}

// Steps from one due time to the next instead of jumping. With a 100 ms periodic timer started at
// 0, advance(250) fires it at 100 and 200, ends at 250 and leaves it due at 300.
void ManualClock::advance(qint64 ms) {
    const qint64 target = mono_ + std::max<qint64>(0, ms);
    // The search starts afresh each round because a callback may start or cancel timers; one it
    // starts within the step still fires in this call.
    for (;;) {
        // Earliest due timer within the step; ties fire in start order (lower id first).
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers_.end()) break;
        // The wall clock moves by the same difference rather than being derived from mono_, so a
        // jump made with setWallMs is kept.
        wall_ += next->second.due - mono_;
        mono_ = next->second.due;
        std::function<void()> callback;
        if (next->second.interval > 0) {
            // Rescheduled before the call, so the callback can cancel its own timer. It runs from
            // a copy, since cancelling erases the entry that holds the original.
            next->second.due += next->second.interval;
            callback = next->second.callback;
        } else {
            callback = std::move(next->second.callback);
            timers_.erase(next);
        }
        callback();
    }
    wall_ += target - mono_;
    mono_ = target;
}

}  // namespace nimbara
