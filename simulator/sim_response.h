#pragma once

#include "simulator/sim_request.h"

namespace nimbara::sim {

// One HTTP answer. "Content-Length" and "Connection" are added when it is written.
struct SimResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    // The service's envelope {code, message, data} as application/json; a missing
    // data leaves the key out.
    static SimResponse envelope(int code, const QString& message, const std::optional<Json>& data = std::nullopt,
                                int status = 200);
    static SimResponse json(int status, const Json& body);
    // Any bytes; an empty content type sends no "Content-Type" header.
    static SimResponse raw(int status, const QByteArray& contentType, const QByteArray& body);

    // The full wire form, headers in order.
    QByteArray serialize(bool keepAlive) const;
    // The status line and headers only, with `contentLength` (none when negative:
    // the body then ends with the connection).
    QByteArray serializeHead(qint64 contentLength, bool keepAlive) const;
};

// A text as the JSON library takes it.
inline std::string stdString(const QString& text) { return text.toStdString(); }

// "OK", "Not Found" and so on; "Status" for codes it does not know.
QByteArray reasonPhrase(int status);

}  // namespace nimbara::sim
