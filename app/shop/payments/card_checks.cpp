/*
 * Checks typed card details by form alone: number, expiry and code length. Number checks first
 * reduce the text to ASCII digits, so spaces and hyphens do not matter.
 */
#include "app/shop/payments/card_checks.h"

#include <QStringList>

namespace nimbara {

QString cardDigits(const QString& text) {
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') digits.append(c);
    return digits;
}

bool isLuhnValid(const QString& text) {
    const QString d = cardDigits(text);
    if (d.size() < 13 || d.size() > 19) return false;
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = d.size() - 1; i >= 0; --i) {
        int value = d[i].unicode() - u'0';
        if (doubled) {
            // Subtracting 9 equals adding the two digits: 8 doubles to 16 and counts 7. For
            // 4111111111111111 the doubled digits give 8 + 7 × 2 = 22, the others 8, and 30
            // passes.
            value *= 2;
            if (value > 9) value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool isCardNumberValid(const QString& text) {
    const QString d = cardDigits(text);
    return d.size() >= 13 && isLuhnValid(d);
}

// A card lasts through its printed month: in March 2025 "03/25" passes and "02/25" fails.
bool isExpiryValid(const QString& text, const QDate& today) {
    if (text.size() != 5 || !text.contains(u'/')) return false;
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2) return false;
    const int month = parts[0].toInt();  // 0 when not a number
    const int year = parts[1].toInt();
    const int currentYear = today.year() % 100;
    const int currentMonth = today.month();
    return month >= 1 && month <= 12 && (year > currentYear || (year == currentYear && month >= currentMonth));
}

int cvcLength(CardType brand) { return brand == CardType::amex ? 4 : 3; }

bool isCvcValid(const QString& text, CardType brand) { return text.size() == cvcLength(brand); }

}  // namespace nimbara
