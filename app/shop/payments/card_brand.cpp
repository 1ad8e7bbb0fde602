/*
 * Names a card's brand from its leading digits. detectCardBrand strips the text to digits, then
 * walks the table row by row and returns the first brand with a matching prefix or range.
 */
#include "app/shop/payments/card_brand.h"

#include "app/shop/payments/card_checks.h"

#include <array>

namespace nimbara {

namespace {

constexpr const char* kVisa[] = {"4"};
constexpr const char* kMastercard[] = {"51", "52", "53", "54", "55", "2221-2720"};
constexpr const char* kAmex[] = {"34", "37"};
constexpr const char* kDiscover[] = {"6011", "622126-622925", "644-649", "65"};
constexpr const char* kJcb[] = {"3528-3589"};
constexpr const char* kUnionpay[] = {"62"};

// Row order matters: Discover's 622126-622925 lies inside UnionPay's "62" and must be tried first.
// So "622200" is Discover, while "6221", too short for the range, is UnionPay.
constexpr std::array<CardBrandEntry, 6> kTable{{
    {CardType::visa, kVisa, 0xFF1A1F71},
    {CardType::mastercard, kMastercard, 0xFFEB001B},
    {CardType::amex, kAmex, 0xFF006FCF},
    {CardType::discover, kDiscover, 0xFFFF6000},
    {CardType::jcb, kJcb, 0xFF0E4C96},
    {CardType::unionpay, kUnionpay, 0xFF003B6F},
}};

// Without a hyphen it is a plain prefix test. For "2221-2720" the first four digits are compared
// as a number, both ends included: "2300..." matches, "222" is still too short.
bool matches(const QString& digits, const QString& prefix) {
    const QStringList bounds = prefix.split(u'-');
    if (bounds.size() == 1) return digits.startsWith(prefix);
    if (bounds.size() != 2) return false;
    bool lowOk = false;
    bool highOk = false;
    const qint64 low = bounds[0].toLongLong(&lowOk);
    const qint64 high = bounds[1].toLongLong(&highOk);
    if (!lowOk || !highOk) return false;
    const qsizetype width = bounds[0].size();
    if (digits.size() < width) return false;
    const qint64 leading = digits.left(width).toLongLong();
    return leading >= low && leading <= high;
}

}  // namespace

std::span<const CardBrandEntry> cardBrandTable() { return kTable; }

CardType detectCardBrand(const QString& text) {
    const QString digits = cardDigits(text);
    if (digits.isEmpty()) return CardType::unknown;
    for (const CardBrandEntry& entry : kTable)
        for (const char* prefix : entry.prefixes)
            if (matches(digits, QString::fromLatin1(prefix))) return entry.brand;
    return CardType::unknown;
}

// The names are indexed by the enum's value, so their order must follow CardType exactly.
QString cardTypeText(CardType type) {
    static const char* const names[] = {"visa", "mastercard", "amex", "discover", "jcb", "unionpay", "unknown"};
    return QStringLiteral("CardType.") + QLatin1String(names[static_cast<int>(type)]);
}

}  // namespace nimbara
