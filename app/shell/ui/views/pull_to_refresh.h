#pragma once

#include "app/shell/ui/views/pull_drag_tracker.h"
#include "platform/seams/async.h"
#include "platform/seams/time_source.h"

#include <QEasingCurve>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QAbstractScrollArea;
class QWheelEvent;

namespace nimbara {

class ViewAnimation;

// Wraps a scrolling page so the user can pull it down from the top to reload it.
// A drag (mouse, or touch as Qt turns it into mouse events) that starts while the
// page is scrolled to its top and moves more than 10 px down pulls the content down
// by half the distance (at most 160); released at 120 or more it runs `onRefresh`
// with the content resting at 100 and a spinning logo in the header, else it
// settles back. On desktops an upward wheel at the top pulls too, and lets go when
// the wheel stops.
class PullToRefresh : public QWidget {
    Q_OBJECT
public:
    using RefreshAction = std::function<QCoro::Task<>()>;

    static constexpr double kEngageDistance = 10;
    static constexpr double kDragFactor = 0.5;
    static constexpr double kMaxOffset = 160;
    static constexpr double kTriggerOffset = 120;
    static constexpr double kRefreshingOffset = 100;
    static constexpr double kHeaderShownFrom = 30;
    static constexpr qint64 kSettleMs = 400;
    static constexpr qint64 kSpinMs = 1200;
    // A wheel pull lets go when no wheel event came for this long.
    static constexpr qint64 kWheelReleaseMs = 200;
    // Drag distance of one wheel notch (120 eighths of a degree).
    static constexpr double kWheelNotchDistance = 48;

    // Cubic (0.215, 0.61), (0.355, 1).
    static QEasingCurve settleCurve();

    // Takes `child` into this view. `logoAsset` is the header's logo image.
    PullToRefresh(QAbstractScrollArea* child, RefreshAction onRefresh, QString logoAsset, QWidget* parent = nullptr);
    ~PullToRefresh() override;

    QAbstractScrollArea* child() const { return child_; }
    double pullOffset() const { return pullOffset_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool isPulling() const { return drag_.isPulling() || wheelPulling_; }
    bool atTop() const { return atTop_; }
    std::optional<int> trackedPointer() const { return trackedPointer_; }
    // The spinning logo's turn, 0 to 1 per period.
    double spinValue() const;

    // What the header shows at the current offset.
    bool showsHeaderContent() const;
    bool showsLogo() const;
    // "Pull to refresh", "Release to refresh", "Refreshing...", or empty when no label shows.
    QString labelText() const;

signals:
    void pullOffsetChanged(double offset);
    void refreshingChanged(bool refreshing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void pointerDown(int pointer, double y);
    void pointerMove(int pointer, double y);
    void pointerUp(int pointer);
    void pointerCancel(int pointer);
    bool wheel(QWheelEvent* event);
    void releaseWheel();

    void setPullOffset(double offset);
    void setRefreshing(bool refreshing);
    void placeChild();
    double progress() const;
    std::shared_ptr<detail::Outcome<void>> animateTo(double target);
    void startReload();
    QCoro::Task<> reload();

    QAbstractScrollArea* child_;
    RefreshAction onRefresh_;
    QString logoAsset_;
    QPixmap logo_;
    ViewAnimation* settle_;
    ViewAnimation* spin_;
    std::shared_ptr<detail::Outcome<void>> settleDone_;

    double pullOffset_ = 0;
    PullDragTracker drag_{{kEngageDistance, true}};
    bool isRefreshing_ = false;
    bool atTop_ = true;
    std::optional<int> trackedPointer_;

    bool wheelPulling_ = false;
    double wheelDrag_ = 0;
    Timer wheelRelease_;

    // Cleared first thing in the destructor; a reload still running checks it
    // before it touches the view again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nimbara
