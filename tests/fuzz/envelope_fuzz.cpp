// libFuzzer target: one HTTP answer read as the service's envelope. The first two
// bytes pick the status and the content type; the rest is the body. Reading must
// answer an envelope for every input: no exception, no crash, no sanitizer report.
#include "app/backend/envelope/api_response.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::array<int, 8> kStatuses{200, 201, 204, 302, 401, 404, 500, 502};
constexpr std::array<const char*, 8> kContentTypes{
    "application/json",          "application/json; charset=utf-8", "application/json; charset=iso-8859-1",
    "application/json; charset=us-ascii", "text/html",              "text/plain; charset=UTF-8",
    "",                          "application/json; charset=\"weird\"",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int status = kStatuses[data[0] % kStatuses.size()];
    const QString contentType = QString::fromLatin1(kContentTypes[data[1] % kContentTypes.size()]);
    const QByteArray body(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    try {
        const auto response = nimbara::envelopeFromHttp(status, contentType, body);
        (void)response.toString();
        (void)response.isRateLimited();
        (void)response.toMap();
    } catch (...) {
        std::abort();  // the reader promised never to throw
    }
    return 0;
}
