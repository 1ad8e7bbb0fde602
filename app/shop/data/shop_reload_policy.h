#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;

// When the shop screen asks the account holder for its plans, bonuses and
// membership again. One per shop screen, owned by it (a QObject child, so a wait
// that outlives the screen ends quietly). The screen wires its events to it:
//
//   after the first frame        firstFrameLoad()
//   back in the foreground       reloadOnResume()   (several calls per return are fine)
//   the route location changed   onRouteChanged(location)
//   pull to refresh / "Refresh"  reload()
//
// Rules: a plain reload happens only when a list is empty, the signed-in identity
// changed (then the membership is refreshed too) or the plans lack the two-year
// plan, and at most every 30 s unless one of the last two holds. A forced reload
// always reaches the network. After a share went out (reloadShopOnResume), the
// next return to the foreground reloads the bonuses instead.
class ShopReloadPolicy : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMs = 30'000;

    // `lookup` finds the holder (none: nothing happens), `shown` tells whether the
    // screen is shown, `rebuild` redraws it.
    ShopReloadPolicy(std::function<ApiProvider*()> lookup, std::function<bool()> shown, std::function<void()> rebuild,
                     QObject* parent = nullptr);

    // The process-wide flag the share-bonus sheet sets when a share went out.
    static bool reloadShopOnResume();
    static void setReloadShopOnResume(bool reload);

    QCoro::Task<> refreshIfStale(bool force = false);
    QCoro::Task<> reloadOnResume();
    QCoro::Task<> reloadBonusesAfterShare();
    QCoro::Task<> reload();
    void onRouteChanged(const QString& location);
    // Starts the first load and the rule's preload without waiting for them.
    void firstFrameLoad();

    bool initialLoadStarted() const { return initialLoadStarted_; }
    const std::optional<QString>& lastIdentity() const { return lastIdentity_; }

private:
    QCoro::Task<> rebuildAfter(QCoro::Task<> task);
    void rebuildIfShown();

    std::function<ApiProvider*()> lookup_;
    std::function<bool()> shown_;
    std::function<void()> rebuild_;
    bool initialLoadStarted_ = false;
    std::optional<QString> lastIdentity_;
    std::optional<QString> lastLocation_;
    std::optional<qint64> lastReloadMs_;  // monotonic
};

}  // namespace nimbara
