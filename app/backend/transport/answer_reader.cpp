/*
 * Gathers a reply's body under a byte cap and decodes it, on a worker thread when it is large.
 * Signal handlers fill a shared state while the reply runs, and the body is then taken out in one
 * piece. A worker leaves its result in the suspended coroutine and sends the handle back through a
 * locked queue and a byte in a pipe, which makes the event loop resume it.
 */
#include "app/backend/transport/answer_reader.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <coroutine>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbara {

namespace {

// Coroutines whose work finished on another thread, resumed on the event loop. The
// worker hands over under a std::mutex and wakes the loop through a pipe: no Qt
// object or event is made on the worker, so the hand-over is one ThreadSanitizer
// can follow.
class LoopWake {
public:
    // Made on the loop's thread, on first use; lives for the process.
    static LoopWake& instance() {
        static LoopWake* const wake = new LoopWake;
        return *wake;
    }

    void post(std::coroutine_handle<> handle) {
        {
            // Queued before the byte is written, so the drain woken by that byte finds the handle.
            const std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(handle);
        }
        const char byte = 1;
        // A full pipe refuses the byte, but it is then readable anyway and drain() will run.
        [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
    }

private:
    LoopWake() {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) qFatal("cannot make the decoding wake-up pipe");
        notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
        notifier_->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { drain(); });
    }

    void drain() {
        char bytes[64];
        // Emptied before the queue is taken: a byte written later leaves the pipe readable and
        // brings another drain.
        while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
        std::vector<std::coroutine_handle<>> ready;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ready.swap(ready_);
        }
        // Resumed outside the lock, so a long continuation does not block workers in post().
        for (std::coroutine_handle<> handle : ready) handle.resume();
    }

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::vector<std::coroutine_handle<>> ready_;
};

// Runs `work` on a thread of its own and resumes the awaiting coroutine on the event
// loop.
template <typename T>
class OffLoop {
public:
    explicit OffLoop(std::function<T()> work) : work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // Fetched before the thread starts, so that the notifier is not made on the worker.
        LoopWake* wake = &LoopWake::instance();
        std::thread([this, wake, handle] {
            // The result lies in the awaiting frame, which must live on until then; after post()
            // the worker may not touch it.
            result_ = work_();
            wake->post(handle);
        }).detach();
    }
    T await_resume() { return std::move(result_); }

private:
    std::function<T()> work_;
    T result_{};
};

}  // namespace

AnswerReader::AnswerReader(QNetworkReply* reply, qint64 capBytes) {
    state_->cap = capBytes;
    // The handlers hold the state and not the reader, so the reader may go before the reply.
    auto state = state_;
    QPointer<QNetworkReply> guard(reply);
    auto refuse = [guard, state] {
        if (state->tooLarge) return;
        // Set before abort(), which can emit signals at once, so handlers run by it see the
        // refusal.
        state->tooLarge = true;
        state->bytes = QByteArray();
        if (guard) guard->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, state, refuse] {
        if (!guard || state->tooLarge) return;
        const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > state->cap) refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [guard, state, refuse] {
        if (!guard || state->tooLarge) return;
        // Checked before reading: with a cap of 100 and 90 held, 10 more bytes pass and 11 are
        // refused.
        if (guard->bytesAvailable() > state->cap - state->bytes.size()) {
            refuse();
            return;
        }
        state->bytes += guard->readAll();
    });
}

// The last bytes can still pass the cap here, so tooLarge() has to be asked after this call.
QByteArray AnswerReader::takeBody(QNetworkReply* reply) {
    if (state_->tooLarge) return {};
    if (reply && reply->bytesAvailable() > 0) {
        if (reply->bytesAvailable() > state_->cap - state_->bytes.size()) {
            state_->tooLarge = true;
            state_->bytes = QByteArray();
            return {};
        }
        state_->bytes += reply->readAll();
    }
    return std::exchange(state_->bytes, QByteArray());
}

QCoro::Task<AnswerBody> AnswerReader::decode(int status, QString contentType, QByteArray bytes) {
    // 1,048,575 bytes are decoded in place, 1,048,576 on a worker; without an application there is
    // no loop to resume on.
    if (bytes.size() < kOffLoopBytes || !QCoreApplication::instance()) co_return readAnswerBody(status, contentType, bytes);
    OffLoop<AnswerBody> parse([status, contentType = std::move(contentType), bytes = std::move(bytes)] {
        return readAnswerBody(status, contentType, bytes);
    });
    co_return co_await parse;
}

}  // namespace nimbara

