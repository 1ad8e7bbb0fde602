#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

enum class ConnectivityKind;

// The first of the two that is set and not blank, untrimmed.
std::optional<QString> firstNonEmpty(const std::optional<QString>& a, const std::optional<QString>& b);

// An ISO 8601 date and time; one without a zone designator is UTC.
std::optional<QDateTime> parseExpiryTime(const std::optional<QString>& text);

// Expired when the time source's now is strictly after a readable expiry.
bool isMembershipExpired(const std::optional<QString>& text);

bool expiredWhileStarted(const std::optional<QString>& text, const QString& status);

// True as soon as the status is not "STARTED"; 20 checks 100 ms apart.
QCoro::Task<bool> waitUntilTunnelLeavesStarted(std::function<std::optional<QString>()> status);

// Online unless the monitor lists no link or only "none"; unknown counts as online.
bool hasInternetConnection(const std::optional<QList<ConnectivityKind>>& kinds);

}  // namespace nimbara
