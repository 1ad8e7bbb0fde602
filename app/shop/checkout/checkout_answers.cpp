/*
 * Reads single fields out of JSON answers and unpacks the publishable key. The readers turn a
 * wrong type, a missing key or a data value that is no object into none, so callers branch on an
 * optional. Only the key decoder throws.
 */
#include "app/shop/checkout/checkout_answers.h"

#include <QByteArray>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nimbara {

std::optional<QString> answerText(const Json& data, const char* key) {
    if (!data.is_object()) return std::nullopt;
    const auto found = data.find(key);
    if (found == data.end() || found->is_null()) return std::nullopt;
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    if (found->is_object() || found->is_array()) return std::nullopt;
    // What is left is a number or a boolean: 12 reads as "12", true as "true".
    return QString::fromStdString(found->dump());
}

std::optional<int> answerPercent(const Json& data, const char* key) {
    if (!data.is_object()) return std::nullopt;
    const auto found = data.find(key);
    if (found == data.end() || !found->is_number_integer()) return std::nullopt;
    // The range is checked at full width before the cast to int: 4294967346 would otherwise narrow
    // to 50.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value <= 100 ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
    }
    const qint64 value = found->get<qint64>();
    if (value < 0 || value > 100) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<qint64> positiveAnswerId(const Json& data, const char* key) {
    if (!data.is_object()) return std::nullopt;
    const auto found = data.find(key);
    if (found == data.end() || !found->is_number_integer()) return std::nullopt;
    // A value above INT64_MAX has no qint64 form, so it is turned away before the signed read.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    const qint64 value = found->get<qint64>();
    return value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

QString decodePublishableKey(const QString& pk) {
    static const QString prefix = QStringLiteral("pk_");
    const auto decoded = QByteArray::fromBase64Encoding(pk.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("FormatException: the publishable key is not Base64");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString key = utf8.decode(*decoded);
    if (utf8.hasError()) throw std::runtime_error("FormatException: the publishable key is not UTF-8");
    // A key that already starts with the prefix is kept as it is, so the prefix is not doubled.
    if (!key.startsWith(prefix)) key.prepend(prefix);
    return key;
}

}  // namespace nimbara
