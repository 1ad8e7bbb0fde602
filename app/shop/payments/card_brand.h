#pragma once

#include <QString>

#include <span>

namespace nimbara {

// Card brands in their declared order.
enum class CardType { visa, mastercard, amex, discover, jcb, unionpay, unknown };

// One row of the brand table: leading-digit prefixes ("4") or ranges of leading
// numbers ("2221-2720", compared over the length of the lower bound), and the
// brand's mark colour.
struct CardBrandEntry {
    CardType brand;
    std::span<const char* const> prefixes;
    quint32 color;  // 0xAARRGGBB
};

// The brands in table order; the first match wins.
std::span<const CardBrandEntry> cardBrandTable();
// The brand the leading digits of `text` name (non-digits are ignored).
CardType detectCardBrand(const QString& text);
// "CardType.visa", ...
QString cardTypeText(CardType type);

}  // namespace nimbara
