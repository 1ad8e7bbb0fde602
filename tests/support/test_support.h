#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace nimbara::test {

// How long a test waits for something real (an answer over a socket, a process, a
// thread's work, a task) before it gives up. A test that passes never reaches it, so
// it is long: on two cores shared with other work a test runs twenty times slower
// than alone, and a short limit then fails sound code.
inline constexpr int kPatienceMs = 60'000;

// Runs the event loop until `done` is true or `ms` of real time pass (a safety net
// for tests that talk to real sockets; logic timing uses the manual clock). The loop
// sleeps until an event comes: Qt's processEvents with a time limit drops
// WaitForMoreEvents and spins, taking a core from the process the test waits for.
// The tick wakes it to look at `done` again when what it waits for posts no event
// (another thread's flag).
template <typename Pred>
bool spinUntil(Pred done, int ms = kPatienceMs) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(ms);
    QTimer tick;
    tick.start(10);
    while (!done() && guard.isActive()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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

// A task still running when its wait gave up points into the test's fixture and
// its own frame, both about to go: left to run, it would write into whatever the
// next test puts there. So the program ends here, naming the test.
[[noreturn]] inline void abandonedTask(const char* why) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "[  FAILED  ] %s.%s: %s; ending the program rather than leaving the task running into the "
                 "next test\n",
                 test ? test->test_suite_name() : "?", test ? test->name() : "?", why);
    std::fflush(stderr);
    std::abort();
}

// Drives a task to its end on the event loop and answers its value.
template <typename T>
T await(QCoro::Task<T> task, int ms = kPatienceMs) {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    auto runner = detail::drive(std::move(task), &result, &error, &finished);
    spinUntil([&] { return finished; }, ms);
    if (!finished) abandonedTask("a task did not finish in its time");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int ms = kPatienceMs) {
    std::exception_ptr error;
    bool finished = false;
    auto runner = detail::driveVoid(std::move(task), &error, &finished);
    spinUntil([&] { return finished; }, ms);
    if (!finished) abandonedTask("a task did not finish in its time");
    if (error) std::rethrow_exception(error);
}

}  // namespace nimbara::test
