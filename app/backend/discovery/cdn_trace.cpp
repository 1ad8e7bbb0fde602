/*
 * Checks whether the CDN can be reached and reduces its trace page to one line of text. The probe
 * fetches the page, parses its lines into optional fields and returns their summary. A caller gets
 * either printable text or nothing, since exceptions end here too.
 */
#include "app/backend/discovery/cdn_trace.h"

#include "app/backend/discovery/probe_fetch.h"
#include "platform/seams/build_settings.h"

#include <QStringList>

namespace nimbara {

CdnTrace CdnTrace::parse(const QString& body) {
    CdnTrace trace;
    const QStringList lines = body.split(u'\n');
    for (QString line : lines) {
        // A page with CRLF line ends leaves a carriage return after the split, which would
        // otherwise become part of the value.
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.startsWith(QStringLiteral("ip=")))
            trace.ip = line.mid(3);
        else if (line.startsWith(QStringLiteral("loc=")))
            trace.location = line.mid(4);
        else if (line.startsWith(QStringLiteral("colo=")))
            trace.colo = line.mid(5);
    }
    return trace;
}

QString CdnTrace::summary() const {
    if (location && colo) return *location + QStringLiteral(" (") + *colo + u')';
    if (ip) return QStringLiteral("IP: ") + maskAddress(*ip);
    return QStringLiteral("OK");
}

QString CdnTrace::maskAddress(const QString& address) {
    const QStringList parts = address.split(u'.');
    if (parts.size() == 4) return parts.mid(0, 3).join(u'.') + QStringLiteral(".*");
    // Cuts at the last colon, so a:b::c becomes a:b::*.
    const qsizetype colon = address.lastIndexOf(u':');
    if (colon < 0) return QStringLiteral("***");
    return address.left(colon) + QStringLiteral(":*");
}

QCoro::Task<std::optional<QString>> CdnTrace::probe() {
    try {
        const ProbeAnswer answer = co_await ProbeFetch::get(BuildSettings::current().traceUrl, kLimitMs);
        if (!answer.status || *answer.status != 200) co_return std::nullopt;
        co_return parse(QString::fromUtf8(answer.body)).summary();
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace nimbara
