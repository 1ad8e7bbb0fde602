#pragma once

#include "app/connection/road/road_ports.h"
#include "platform/seams/life_token.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The expiry text of the account holder, else the one the settings cached.
std::optional<QString> membershipExpiresAt(const RoadAccount* account, const RoadSettings* settings);

// Keeps a tunnel from outliving the membership while the home screen shows: an
// expired membership with the tunnel "STARTED" stops it, and once the stop is
// confirmed the user is told once per expiry and the membership is refreshed.
class MembershipExpiryGuard {
public:
    static constexpr qint64 kCheckIntervalMs = 60'000;
    static constexpr qint64 kNoticeMs = 3'000;
    static inline const QString kNotice =
        QStringLiteral("Your membership has expired, so the connection was closed. Please renew to reconnect.");

    explicit MembershipExpiryGuard(RoadPorts ports) : ports_(ports) {}

    // Run by the 60 s timer, the account holder's notifications and on resume.
    void checkMembershipExpiry();
    QCoro::Task<> handleMembershipExpiry(RoadTunnel* tunnel);
    QCoro::Task<> refreshMembershipAfterExpiry();

    bool expiryDisconnectRunning() const { return expiryDisconnectRunning_; }
    bool expiryNoticeShown() const { return expiryNoticeShown_; }

private:
    bool mounted() const { return ports_.view && ports_.view->stateMounted(); }

    RoadPorts ports_;
    bool expiryDisconnectRunning_ = false;
    bool expiryNoticeShown_ = false;
    // Read by the stop after each wait, never the guard itself: the guard goes with its page.
    LifeToken life_;
};

}  // namespace nimbara
