#pragma once

#include "app/backend/envelope/json.h"
#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QString>

#include <optional>

namespace nimbara {

class AppLocalizations;

// How a wallet transaction record reads. Every key of a record may be absent or of
// another type than the service means to send; none of these functions throws.

// "type" "credit"/"debit" in any letter case decides; otherwise the sign of the
// whole-cent "amount" (missing or not a number: 0, a credit).
bool isCreditTransaction(const Json& record);
// The magnitude of "amount" in whole cents (fraction cut off), negative for a debit.
qint64 signedTransactionAmount(const Json& record);
// "+A$12.34" or "-A$2.50"; zero reads as a credit.
QString transactionAmountText(const Json& record);
// The words for a reason ("purchase" -> "Purchase", ...); an unknown reason as it came.
QString transactionTypeLabel(const AppLocalizations& texts, const QString& reason);
// A purchase of a plan still in `plans` (the holder's raw plan maps) is titled with
// the plan's name; otherwise the reason's label.
QString transactionTitle(const AppLocalizations& texts, const Json& record, const Json& plans);
IconGlyph transactionIcon(const Json& record);
// Green for a credit, red for a debit.
QColor transactionColor(const Json& record);
// The id after "product:" in the first comma-separated part that starts with it.
std::optional<QString> referencedProductId(const QString& reference);
// The smallest withdrawal of a payout settings map: "min_withdraw_config" in whole
// cents (fraction cut off), 50000 when it is absent or not a number.
qint64 withdrawalMinimum(const Json& payout);
// A record's value under `key` as text: a string as it is, a number or other value
// as JSON, absent or null as empty.
QString transactionField(const Json& record, const char* key);

}  // namespace nimbara
