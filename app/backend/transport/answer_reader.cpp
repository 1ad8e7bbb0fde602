#include "app/backend/transport/answer_reader.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>

#include <coroutine>
#include <functional>

namespace nimbara {

namespace {

// Runs `work` on the global thread pool and resumes the awaiting coroutine on the
// event loop of the application object once it is done.
template <typename T>
class OffLoop {
public:
    explicit OffLoop(std::function<T()> work) : work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        QPointer<QCoreApplication> loop(QCoreApplication::instance());
        QThreadPool::globalInstance()->start([this, loop] {
            result_ = work_();
            if (loop) QMetaObject::invokeMethod(loop.data(), [this] { handle_.resume(); }, Qt::QueuedConnection);
        });
    }
    T await_resume() { return std::move(result_); }

private:
    std::function<T()> work_;
    T result_{};
    std::coroutine_handle<> handle_;
};

}  // namespace

AnswerReader::AnswerReader(QNetworkReply* reply, qint64 capBytes) {
    state_->cap = capBytes;
    auto state = state_;
    QPointer<QNetworkReply> guard(reply);
    auto refuse = [guard, state] {
        if (state->tooLarge) return;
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
        if (guard->bytesAvailable() > state->cap - state->bytes.size()) {
            refuse();
            return;
        }
        state->bytes += guard->readAll();
    });
}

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
    if (bytes.size() < kOffLoopBytes || !QCoreApplication::instance()) co_return readAnswerBody(status, contentType, bytes);
    OffLoop<AnswerBody> parse([status, contentType = std::move(contentType), bytes = std::move(bytes)] {
        return readAnswerBody(status, contentType, bytes);
    });
    co_return co_await parse;
}

}  // namespace nimbara
