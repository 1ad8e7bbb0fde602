#pragma once

#include "app/backend/envelope/api_response.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace nimbara {

// Reads an API answer's body as it arrives, at most `capBytes` of it: a declared
// length beyond the cap, or more bytes than that, aborts the reply (tooLarge()), so
// an endless or oversized answer never fills the memory.
class AnswerReader {
public:
    AnswerReader(QNetworkReply* reply, qint64 capBytes);

    bool tooLarge() const { return state_->tooLarge; }
    qint64 capBytes() const { return state_->cap; }
    // The body read so far, with whatever the reply still holds; empty once too large.
    QByteArray takeBody(QNetworkReply* reply);

    // Bodies at least this long are decoded on a worker thread: parsing tens of MiB
    // of JSON would stall the event loop for longer than a frame.
    static constexpr qsizetype kOffLoopBytes = 1 << 20;
    // readAnswerBody, off the event loop for large bodies; resumes on the loop.
    static QCoro::Task<AnswerBody> decode(int status, QString contentType, QByteArray bytes);

private:
    struct State {
        QByteArray bytes;
        qint64 cap = 0;
        bool tooLarge = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nimbara
