/*
 * Cuts complete HTTP requests out of a byte buffer that fills in arbitrary pieces. The caller
 * appends what it received and calls next() until it stops returning a request. Each call parses
 * from the start of the buffer, and bytes leave it only when a whole request, body included, is
 * there. No parse state is kept between calls, so a half-received request is simply parsed again
 * later.
 */
#include "simulator/http_request_parser.h"

namespace nimbara::sim {

HttpRequestParser::Result HttpRequestParser::next(SimRequest& request, int& errorStatus) {
    const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Without this limit, a peer that never sends the blank line would make the buffer grow
        // without end.
        if (buffer_.size() > kMaxHeaderBytes) {
            errorStatus = 431;
            return Result::error;
        }
        return Result::needMore;
    }
    // The same limit for a header block that arrived complete, perhaps in one large append, and so
    // never met the check above.
    if (headerEnd > kMaxHeaderBytes) {
        errorStatus = 431;
        return Result::error;
    }
    const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
    // Splitting on single spaces means a doubled space yields an empty fourth part and is refused
    // with 400, as is an empty first line.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || requestLine[1].isEmpty() ||
        !requestLine[1].startsWith('/')) {
        errorStatus = 400;
        return Result::error;
    }
    SimRequest parsed;
    parsed.method = QString::fromLatin1(requestLine[0]).toUpper();
    parsed.target = QString::fromLatin1(requestLine[1]);
    const qsizetype question = parsed.target.indexOf(u'?');
    parsed.path = question < 0 ? parsed.target : parsed.target.left(question);
    parsed.query = question < 0 ? QString() : parsed.target.mid(question + 1);

    // Starting at -1 keeps "no header seen" apart from an explicit 0, so that 0 followed by 5 is
    // still caught as a conflict.
    qint64 contentLength = -1;  // none given yet
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no name before the colon, a folded continuation line (leading space
        // or tab) and a name containing a space, such as "Host : x".
        if (colon <= 0 || line.at(0) == ' ' || line.at(0) == '\t' || line.left(colon).contains(' ')) {
            errorStatus = 400;
            return Result::error;
        }
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            errorStatus = 501;
            return Result::error;
        }
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Digits only; a repeated header or a list must agree on one value, or the
            // body's end would be a guess (request smuggling).
            for (const QByteArray& item : value.split(',')) {
                const QByteArray digits = item.trimmed();
                bool ok = !digits.isEmpty();
                for (char c : digits) ok = ok && c >= '0' && c <= '9';
                if (!ok) {
                    errorStatus = 400;
                    return Result::error;
                }
                if (digits.size() > 18) {  // beyond any body we take, and beyond qint64
                    errorStatus = 413;
                    return Result::error;
                }
                const qint64 length = digits.toLongLong();
                // "5, 5" passes as 5, while "5, 6" is refused, whether the values share one header
                // or come in two.
                if (contentLength >= 0 && length != contentLength) {
                    errorStatus = 400;
                    return Result::error;
                }
                contentLength = length;
            }
            if (contentLength > kMaxBodyBytes) {
                errorStatus = 413;
                return Result::error;
            }
        }
        parsed.headers.append({name, value});
    }
    if (contentLength < 0) contentLength = 0;
    const qsizetype bodyStart = headerEnd + 4;
    // Nothing has been removed yet, so the next call finds the headers again. For "GET / HTTP/1.1"
    // alone, headerEnd is 14 and the body would start at 18.
    if (buffer_.size() - bodyStart < contentLength) return Result::needMore;
    parsed.body = buffer_.mid(bodyStart, contentLength);
    // Bytes after the body stay in the buffer: they begin the next request on the same connection.
    buffer_.remove(0, bodyStart + contentLength);
    request = std::move(parsed);
    return Result::request;
}

}  // namespace nimbara::sim
