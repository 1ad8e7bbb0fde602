/*
 * Builds HTTP answers and writes them as HTTP/1.1 bytes. The envelope is built on the JSON form,
 * which in turn is built on the raw one, so content type and body are set in one place. Writing
 * then adds the status line and the framing headers, either with the body or as a head alone.
 */
#include "simulator/sim_response.h"

namespace nimbara::sim {

// `code` goes into the body and `status` into the status line, and they are independent:
// envelope(404, "x") is still sent as HTTP 200 unless a status is passed.
SimResponse SimResponse::envelope(int code, const QString& message, const std::optional<Json>& data, int status) {
    Json body = Json::object();
    body["code"] = code;
    body["message"] = message.toStdString();
    // An optional holding a JSON null still writes "data": null; only an empty one leaves the key
    // out.
    if (data) body["data"] = *data;
    return json(status, body);
}

SimResponse SimResponse::json(int status, const Json& body) {
    // Handlers may echo request text that is not UTF-8: replaced, never thrown.
    return raw(status, "application/json", QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

SimResponse SimResponse::raw(int status, const QByteArray& contentType, const QByteArray& body) {
    SimResponse response;
    response.status = status;
    if (!contentType.isEmpty()) response.headers.append({"Content-Type", contentType});
    response.body = body;
    return response;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

QByteArray SimResponse::serializeHead(qint64 contentLength, bool keepAlive) const {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        // Both are written below from the arguments, so copies set by a handler are dropped to
        // keep them from appearing twice.
        if (name.compare("Connection", Qt::CaseInsensitive) == 0 ||
            name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (contentLength >= 0) out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    // Without a length the client finds the end of the body only when the connection closes, so a
    // length of -1 gives "close" even when `keepAlive` is true.
    out += keepAlive && contentLength >= 0 ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
}

// Unlike serializeHead, this keeps a "Content-Length" set by the handler, as it stands, and works
// one out from the body only when there is none.
QByteArray SimResponse::serialize(bool keepAlive) const {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        if (name.compare("Connection", Qt::CaseInsensitive) == 0) continue;
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) hasLength = true;
        out += name + ": " + value + "\r\n";
    }
    if (!hasLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace nimbara::sim
