#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace nimbara {

using TimerId = std::uint64_t;

// Every timestamp, wait and timer of App goes through this, so tests can drive
// time by hand. Callbacks always run on the event loop of the caller.
class TimeSource {
public:
    virtual ~TimeSource() = default;

    virtual qint64 wallMs() const = 0;       // milliseconds since the Unix epoch (UTC)
    virtual qint64 monotonicMs() const = 0;  // never goes backwards
    virtual TimerId startTimer(qint64 ms, bool periodic, std::function<void()> callback) = 0;
    virtual void cancelTimer(TimerId id) = 0;
    virtual bool isTimerActive(TimerId id) const = 0;

    QDateTime nowUtc() const { return QDateTime::fromMSecsSinceEpoch(wallMs(), Qt::UTC); }

    // Awaitable pause; resumes from the event loop (or from ManualClock::advance).
    QCoro::Task<> sleep(qint64 ms);

    // The process-wide source. Defaults to the system clock.
    static TimeSource& instance();
    // Replace it (tests); nullptr restores the system clock. Not owned.
    static void setInstance(TimeSource* source);
};

// RAII handle around a timer of the current time source: cancelled when it goes away.
class Timer {
public:
    Timer() = default;
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& other) noexcept : source_(other.source_), id_(other.id_) { other.id_ = 0; }
    Timer& operator=(Timer&& other) noexcept;

    static Timer singleShot(qint64 ms, std::function<void()> callback);
    static Timer periodic(qint64 ms, std::function<void()> callback);

    void cancel();
    bool isActive() const;

private:
    Timer(TimeSource* source, TimerId id) : source_(source), id_(id) {}
    TimeSource* source_ = nullptr;
    TimerId id_ = 0;
};

// Real time: QDateTime for the wall clock, QElapsedTimer for the monotonic one,
// QTimer for timers.
class SystemTimeSource final : public TimeSource {
public:
    SystemTimeSource();
    ~SystemTimeSource() override;
    qint64 wallMs() const override;
    qint64 monotonicMs() const override;
    TimerId startTimer(qint64 ms, bool periodic, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;
    bool isTimerActive(TimerId id) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Test clock: time moves only when advance() is called; due timers fire in time
// order, each at its own instant, inside advance().
class ManualClock final : public TimeSource {
public:
    explicit ManualClock(qint64 wallStartMs = 1'800'000'000'000);  // 2027-01-15
    qint64 wallMs() const override { return wall_; }
    qint64 monotonicMs() const override { return mono_; }
    TimerId startTimer(qint64 ms, bool periodic, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;
    bool isTimerActive(TimerId id) const override;

    void advance(qint64 ms);
    void setWallMs(qint64 ms) { wall_ = ms; }  // jumps the wall clock only
    int pendingTimers() const { return static_cast<int>(timers_.size()); }
    // Milliseconds until the next timer fires, or -1 when none is pending.
    qint64 nextDueIn() const;

private:
    struct Entry {
        qint64 due;
        qint64 interval;  // 0 for single-shot
        std::function<void()> callback;
    };
    qint64 wall_;
    qint64 mono_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Entry> timers_;
};

// Installs a ManualClock for a scope (tests).
class ScopedManualClock {
public:
    explicit ScopedManualClock(qint64 wallStartMs = 1'800'000'000'000) : clock(wallStartMs) {
        TimeSource::setInstance(&clock);
    }
    ~ScopedManualClock() { TimeSource::setInstance(nullptr); }
    ManualClock clock;
};

}  // namespace nimbara
