#pragma once

#include "app/shop/payments/card_brand.h"

#include <QDate>
#include <QString>

namespace nimbara {

// The checks a card form runs while the user types. None of them keeps or logs what
// it is given.

// The decimal digits of a text, everything else dropped.
QString cardDigits(const QString& text);
// 13 to 19 digits whose Luhn sum is a multiple of 10.
bool isLuhnValid(const QString& text);
// A number the form accepts: at least 13 digits that pass the Luhn rule.
bool isCardNumberValid(const QString& text);
// "MM/YY" of this month or later (`today` is the local date).
bool isExpiryValid(const QString& text, const QDate& today);
// The CVC length of a brand: 4 for American Express, else 3.
int cvcLength(CardType brand);
bool isCvcValid(const QString& text, CardType brand);

}  // namespace nimbara
