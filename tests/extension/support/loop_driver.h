#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include <qcoro/qcorotask.h>

#include "support/test_support.h"

namespace nimbara::test {

// A task started on the test's loop, with its result once it ends.
template <typename T>
struct Launched {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> driver;
};

template <typename T>
QCoro::Task<> driveTask(QCoro::Task<T> task, Launched<T>* out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline QCoro::Task<> driveVoidTask(QCoro::Task<> task, Launched<bool>* out) {
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename T>
std::unique_ptr<Launched<T>> launch(QCoro::Task<T> task) {
    auto l = std::make_unique<Launched<T>>();
    l->driver = driveTask(std::move(task), l.get());
    return l;
}

inline std::unique_ptr<Launched<bool>> launchVoid(QCoro::Task<> task) {
    auto l = std::make_unique<Launched<bool>>();
    l->driver = driveVoidTask(std::move(task), l.get());
    return l;
}

// Runs the loop until `done` holds; real time bounds it only as a safety net for
// work that other threads hand over.
template <typename Pred>
bool loopUntil(Pred done, int ms = kPatienceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Lets handed-over work that is already queued run.
inline void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace nimbara::test
