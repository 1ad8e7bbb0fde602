#pragma once

#include <QString>

namespace nimbara {

// Every amount of App becomes text here. `cents` is a number of cents (of the
// service's currency, or US cents for formatUsd): the currency prefix of the UI
// language ("A$", "US$", or the catalogue's own name and a blank), then the amount
// divided by 100 with exactly two decimals, no thousands separators, a minus sign
// after the prefix: 12345 reads A$123.45, -250 reads A$-2.50. An amount that rounds
// to zero never reads "-0.00".
QString formatMoney(double cents);
QString formatUsd(double cents);

}  // namespace nimbara
