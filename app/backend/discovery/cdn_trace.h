#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The CDN's trace page: "key=value" lines, of which "ip=", "loc=" and "colo=" are
// read (the last line of each wins).
struct CdnTrace {
    static constexpr qint64 kLimitMs = 10'000;

    std::optional<QString> ip;
    std::optional<QString> location;
    std::optional<QString> colo;

    static CdnTrace parse(const QString& body);
    // "<loc> (<colo>)" when both are known; else "IP: " and the masked address; else "OK".
    QString summary() const;

    // "a.b.c.*" for four dot-separated parts; "***" without any ":"; else everything
    // before the last ":" followed by ":*".
    static QString maskAddress(const QString& address);

    // GET of the build's trace page through the shared client within 10 s: the
    // summary, or nothing when the status is not 200 or anything failed.
    static QCoro::Task<std::optional<QString>> probe();
};

}  // namespace nimbara
