#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// What a discovery probe got back: an HTTP answer (status, body, content type and
// "location" header), or nothing with the reason in `error`.
struct ProbeAnswer {
    std::optional<int> status;
    QByteArray body;
    QString contentType;
    QString location;
    QString error;
    bool timedOut = false;
};

// Plain GET requests of endpoint discovery (trace page, short link, seed lists, key
// records) through the shared HTTP client, without the API's headers. Limits run on
// the time source. A body larger than kMaxBodyBytes is refused: these are a few
// lines of text, and a mirror must not make App buffer whatever it sends.
class ProbeFetch {
public:
    static constexpr qint64 kMaxBodyBytes = 1 << 20;

    // The whole exchange within `limitMs`; redirects are followed.
    static QCoro::Task<ProbeAnswer> get(QString url, qint64 limitMs);

    // Redirects are not followed, and only the answer headers must arrive within
    // `limitMs`; the body is read and discarded in the background.
    static QCoro::Task<ProbeAnswer> headers(QString url, qint64 limitMs);
};

}  // namespace nimbara
