/*
 * Turns a listed seed into an HTTPS endpoint URL by decoding it to a label and putting that into
 * the build's template. A seed has to pass the Base64, UTF-8, label and scheme checks in turn, and
 * each stage returns nothing on bad input. No state is kept, and candidates stay in the order of
 * their seeds, which matters to callers that rank by position.
 */
#include "app/backend/discovery/endpoint_candidate.h"

#include "platform/seams/build_settings.h"

#include <QByteArray>
#include <QStringDecoder>

namespace nimbara {

namespace {

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict RFC 4648 Base64: whole quanta, padding only at the end.
std::optional<QByteArray> decodeBase64(const QString& text) {
    // Whole groups of four are required, so QUI= passes while the unpadded QUI is refused.
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    if (QString::fromLatin1(bytes) != text) return std::nullopt;  // not Latin-1 at all
    qsizetype padding = 0;
    // Counts the equals signs at the end only; one further in fails the alphabet check below.
    for (qsizetype i = bytes.size() - 1; i >= 0 && bytes[i] == '='; --i) ++padding;
    if (padding > 2) return std::nullopt;
    for (qsizetype i = 0; i < bytes.size() - padding; ++i)
        if (!isBase64Char(bytes[i])) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

}  // namespace

std::optional<QString> decodeSeed(const QString& seed) {
    const auto bytes = decodeBase64(seed);
    if (!bytes) return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of keeping it back for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString label = utf8.decode(*bytes);
    if (utf8.hasError()) return std::nullopt;
    return label;
}

bool isDnsLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63) return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok) return false;
    }
    return true;
}

bool isValidSeed(const QString& seed) {
    if (seed.isEmpty()) return false;
    const auto label = decodeSeed(seed);
    return label && isDnsLabel(*label);
}

std::optional<QString> seedToEndpointUrl(const QString& seed) {
    const auto label = decodeSeed(seed);
    if (!label || !isDnsLabel(*label)) return std::nullopt;
    const BuildSettings& settings = BuildSettings::current();
    QString url = settings.seedUrlTemplate;
    // The label has passed isDnsLabel and so holds no braces; it cannot bring in a second
    // placeholder.
    url.replace(QStringLiteral("{label}"), *label);
    url.replace(QStringLiteral("{tld}"), settings.topLevelDomain);
    // The key check runs over this URL: it must be HTTPS to mean anything.
    if (!url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) return std::nullopt;
    return url;
}

std::vector<EndpointCandidate> candidatesFrom(const QStringList& seeds,
                                              const std::function<void(const QString&)>& skipped) {
    std::vector<EndpointCandidate> candidates;
    for (const QString& seed : seeds) {
        if (auto url = seedToEndpointUrl(seed)) {
            // Repeated seeds are not merged; each occurrence gives its own candidate.
            candidates.push_back(EndpointCandidate{seed, *url});
        } else if (skipped) {
            skipped(seed);
        }
    }
    return candidates;
}

}  // namespace nimbara
