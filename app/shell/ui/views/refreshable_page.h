#pragma once

#include "app/shell/ui/views/pull_drag_tracker.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class QScrollArea;

namespace nimbara {

class GapColumn;
class ViewAnimation;

// A page that refreshes when pulled down from its top: the standard round refresh
// indicator follows the pull and, once released past the threshold, spins until
// `onRefresh` completes. The content is centred, at most 1180 wide, padded 28 left
// and right on pages at least 760 wide (16 otherwise), 16 at the top, 24 at the
// bottom; it can be pulled even when it is shorter than the page.
class RefreshablePage : public QWidget {
    Q_OBJECT
public:
    using RefreshAction = std::function<QCoro::Task<>()>;

    static constexpr int kWidePageWidth = 760;
    static constexpr int kMaxContentWidth = 1180;
    static constexpr int kIndicatorSize = 40;
    static constexpr int kIndicatorDisplacement = 40;

    RefreshablePage(GapColumn* content, RefreshAction onRefresh, QWidget* parent = nullptr);
    ~RefreshablePage() override;

    GapColumn* content() const { return content_; }
    QScrollArea* scrollView() const { return scroll_; }
    bool isRefreshing() const { return refreshing_; }
    // Pull distance that arms the refresh: a sixth of the page's height.
    double armDistance() const;
    // What a release past the threshold does: shows the spinning indicator and runs
    // `onRefresh`; completes when it does. A call during a refresh waits for nothing.
    QCoro::Task<> refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Indicator;
    bool atTop() const;
    void pullStart(double y);
    void pullMove(double y);
    void pullEnd();
    void placeIndicator();

    GapColumn* content_;
    RefreshAction onRefresh_;
    QScrollArea* scroll_;
    Indicator* indicator_;
    ViewAnimation* settle_;  // indicator position while not dragging
    PullDragTracker drag_{{}};
    double pull_ = 0;
    bool refreshing_ = false;
};

}  // namespace nimbara
