#pragma once

// Runs a task to its end on a local event loop (the benchmarks have no manual clock).
#include <QEventLoop>

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace nimbara::bench {

template <typename T>
T drive(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    [](QCoro::Task<T> t, std::optional<T>* into, QEventLoop* l) -> QCoro::Task<> {
        into->emplace(co_await std::move(t));
        l->quit();
    }(std::move(task), &out, &loop);
    if (!out) loop.exec();
    return std::move(*out);
}

inline void driveVoid(QCoro::Task<> task) {
    bool done = false;
    QEventLoop loop;
    [](QCoro::Task<> t, bool* d, QEventLoop* l) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
        l->quit();
    }(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

}  // namespace nimbara::bench
