#pragma once

#include "app/backend/envelope/json.h"

#include <QColor>
#include <QString>

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

// Reading the shop's plan and membership maps as the views show them: a value of
// another kind than the one asked for counts as missing, never as an error.
namespace nimbara::shopview {

// A string as it is, a number in its JSON text ("2"); anything else empty.
inline QString text(const Json& map, const char* key) {
    if (!map.is_object()) return {};
    const auto found = map.find(key);
    if (found == map.end()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    if (found->is_number()) return QString::fromStdString(found->dump());
    return {};
}

// A JSON string only.
inline std::optional<QString> string(const Json& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// A finite JSON number only.
inline std::optional<double> number(const Json& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto found = map.find(key);
    if (found == map.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A colour for a style sheet.
inline QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

}  // namespace nimbara::shopview
