#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace nimbara::test {

// Runs the event loop until `done` is true or `ms` of real time pass (a safety net
// for tests that talk to real sockets; logic timing uses the manual clock).
template <typename Pred>
bool spinUntil(Pred done, int ms = 5000) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(ms);
    while (!done() && guard.isActive()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// Runs what the event loop has ready now (posted events, queued signals, socket
// notifications, coroutines they resume) until nothing is left, without waiting for
// more. Before a manual clock moves, so that what a real answer set off has run.
inline void drainEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 1'000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
}

namespace detail {
// Free coroutines (not capturing lambdas): a lambda's captures die with the
// temporary closure while its coroutine is still suspended.
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* finished) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
}
inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr* error, bool* finished) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
}
}  // namespace detail

// Drives a task to its end on the event loop and answers its value.
template <typename T>
T await(QCoro::Task<T> task, int ms = 10000) {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    auto runner = detail::drive(std::move(task), &result, &error, &finished);
    spinUntil([&] { return finished; }, ms);
    if (error) std::rethrow_exception(error);
    if (!finished) throw std::runtime_error("task did not finish");
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int ms = 10000) {
    std::exception_ptr error;
    bool finished = false;
    auto runner = detail::driveVoid(std::move(task), &error, &finished);
    spinUntil([&] { return finished; }, ms);
    if (error) std::rethrow_exception(error);
    if (!finished) throw std::runtime_error("task did not finish");
}

}  // namespace nimbara::test
