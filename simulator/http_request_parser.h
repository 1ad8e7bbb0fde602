#pragma once

#include "simulator/sim_request.h"

namespace nimbara::sim {

// Reads HTTP/1.1 requests (Content-Length bodies only) out of a connection's bytes.
class HttpRequestParser {
public:
    static constexpr int kMaxHeaderBytes = 64 * 1024;
    static constexpr qint64 kMaxBodyBytes = 32LL * 1024 * 1024;

    enum class Result { needMore, request, error };

    void append(const QByteArray& bytes) { buffer_ += bytes; }
    bool hasBufferedBytes() const { return !buffer_.isEmpty(); }

    // Takes the next complete request out of the buffer. On an error, `errorStatus`
    // is the status to answer with (400, 413, 431, 501) and the connection is done.
    Result next(SimRequest& request, int& errorStatus);

private:
    QByteArray buffer_;
};

}  // namespace nimbara::sim
