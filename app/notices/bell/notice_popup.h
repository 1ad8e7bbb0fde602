#pragma once

#include "app/backend/models/notice.h"
#include "app/shell/ui/dialogs/barrier_overlay.h"

#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QAbstractButton;

namespace nimbara {

// A modal dialog over the window listing notices (the popup flow gives one), the
// number of further unseen ones, and the actions "View all" and "Close". Notice
// texts are shown as plain text. A tap on the barrier or Escape closes it too.
class NoticePopup : public BarrierOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 480;
    static constexpr int kInset = 24;
    static constexpr double kMaxHeightFactor = 0.75;

    // Shows the popup over the window of `context`. `onViewAll` runs after the
    // popup has closed through "View all".
    static NoticePopup* present(QWidget* context, std::vector<Notice> notices, int moreCount,
                                std::function<void()> onViewAll);
    // The popup shown over the window of `context`, or none.
    static NoticePopup* visiblePopup(const QWidget* context);

    ~NoticePopup() override;

    QWidget* card() const override;
    QAbstractButton* viewAllButton() const { return viewAll_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* closeIcon() const { return closeIcon_; }
    bool isClosed() const { return outcome_->done; }

    void dismiss() override;
    void viewAll();
    // Completes once the popup has closed, in any way.
    QCoro::Task<> closed() const;

private:
    struct Outcome {
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<Outcome> outcome;
        bool await_ready() const noexcept { return outcome->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { outcome->waiter = h; }
        void await_resume() const noexcept {}
    };
    class Card;

    NoticePopup(QWidget* window, const std::vector<Notice>& notices, int moreCount, std::function<void()> onViewAll);
    void finish(const std::function<void()>& then);
    void relayout() override;

    Card* card_;
    QAbstractButton* closeIcon_ = nullptr;
    QAbstractButton* viewAll_ = nullptr;
    QAbstractButton* close_ = nullptr;
    std::function<void()> onViewAll_;
    std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

}  // namespace nimbara
