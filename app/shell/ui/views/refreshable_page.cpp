/*
 * Shows a scrolling page that runs a refresh when pulled down at its top, with a round indicator
 * floating over the content. The viewport's mouse and phased wheel events are filtered into
 * pullStart, pullMove and pullEnd, which feed drag_ and pull_. During a pull placeIndicator works
 * from pull_, otherwise from settle_, so pullEnd converts one into the other before it starts the
 * refresh or the slide back. refreshing_ blocks new pulls and a second refresh until the running
 * one completes.
 */
#include "app/shell/ui/views/refreshable_page.h"

#include "app/shell/ui/views/app_scroll_behavior.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace nimbara {

namespace {

constexpr int kTopPadding = 16;
constexpr int kBottomPadding = 24;
constexpr int kNarrowSide = 16;
constexpr int kWideSide = 28;
constexpr double kDragLimit = 1.5;  // the indicator follows the pull up to 1.5 x the arm distance
constexpr qint64 kSpinMs = 1333;
constexpr qint64 kSettleMs = 200;

// Centres the content, at most 1180 wide, inside padding that depends on the page's
// width.
class PagePadLayout : public QLayout {
public:
    // `pageWidth` gives the width of the whole page, which picks the side padding; the width
    // handed to the layout can be smaller, for example beside a scroll bar.
    PagePadLayout(QWidget* parent, std::function<int()> pageWidth) : QLayout(parent), pageWidth_(std::move(pageWidth)) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~PagePadLayout() override { delete item_; }

    void addItem(QLayoutItem* item) override {
        // The layout owns a single item, so a second one replaces the first.
        delete item_;
        item_ = item;
    }
    int count() const override { return item_ ? 1 : 0; }
    QLayoutItem* itemAt(int i) const override { return i == 0 ? item_ : nullptr; }
    QLayoutItem* takeAt(int i) override {
        if (i != 0 || !item_) return nullptr;
        QLayoutItem* out = item_;
        item_ = nullptr;
        return out;
    }

    int side() const { return pageWidth_() >= RefreshablePage::kWidePageWidth ? kWideSide : kNarrowSide; }
    // A width of 760 on a 760 wide page gives 760 - 56 = 704, while 759 gives 727; the lower bound
    // keeps very narrow widths from going negative.
    int contentWidth(int w) const { return std::clamp(w - 2 * side(), 0, RefreshablePage::kMaxContentWidth); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        if (!item_) return kTopPadding + kBottomPadding;
        const int cw = contentWidth(w);
        const int h = item_->hasHeightForWidth() ? item_->heightForWidth(cw) : item_->sizeHint().height();
        return kTopPadding + h + kBottomPadding;
    }
    QSize sizeHint() const override {
        const int w = item_ ? item_->sizeHint().width() + 2 * side() : 0;
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSize() const override { return QSize(0, kTopPadding + kBottomPadding); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        if (!item_) return;
        const int s = side();
        const int cw = contentWidth(r.width());
        const int inner = std::max(0, r.width() - 2 * s);
        const int h = item_->hasHeightForWidth() ? item_->heightForWidth(cw) : item_->sizeHint().height();
        // Width beyond the limit is split evenly: at 1400, inner is 1344 and the content 1180, so
        // it starts at 28 + 82 = 110. The height of `r` is not used, so spare room stays below.
        item_->setGeometry(QRect(r.x() + s + (inner - cw) / 2, r.y() + kTopPadding, cw, h));
    }

private:
    std::function<int()> pageWidth_;
    QLayoutItem* item_ = nullptr;
};

}  // namespace

// The round indicator: a surface-coloured disc with a primary arc.
class RefreshablePage::Indicator : public QWidget {
public:
    explicit Indicator(QWidget* parent) : QWidget(parent), spin_(new ViewAnimation(kSpinMs, this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(spin_, &ViewAnimation::valueChanged, this, [this] { update(); });
    }
    void setProgress(double p) {
        progress_ = p;
        update();
    }
    void setSpinning(bool on) {
        if (on)
            spin_->repeat(0, 1);
        else
            spin_->stop();
        update();
    }
    bool spinning() const { return spin_->isRunning(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In the 48 by 48 widget the disc is 40 by 40, with the most room left below for the
        // shadow. placeIndicator subtracts the top margin of 2 again.
        const QRectF disc = QRectF(rect()).adjusted(4, 2, -4, -6);
        BoxPainter::shadow(p, disc, disc.width() / 2, QColor(0, 0, 0, 40), 6, 2);
        BoxPainter::box(p, disc, disc.width() / 2, theme.surface);
        const QRectF arc = disc.adjusted(11, 11, -11, -11);
        double start;
        double sweep;
        if (spinning()) {
            const double t = spin_->value();
            start = t * 720.0;
            // One period makes two turns. The sweep is about 203 degrees at t = 0, 270 at 0.25, 40
            // at 0.75 and 203 again at 1, so the loop repeats without a jump.
            sweep = 40.0 + 230.0 * std::abs(std::sin(3.14159265358979 * (t + 0.25)));
        } else {
            // The arc starts at the top and reaches 216 degrees at progress 1. Past that it keeps
            // turning but no longer grows.
            start = 270.0 * progress_ - 90.0;
            sweep = 270.0 * std::clamp(progress_, 0.0, 1.0) * 0.8;
        }
        QColor c = theme.primary;
        c.setAlphaF(static_cast<float>(spinning() ? 1.0 : std::clamp(progress_, 0.0, 1.0)));
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(arc, qRound(-start * 16), qRound(-sweep * 16));
    }

private:
    ViewAnimation* spin_;
    double progress_ = 0;
};

RefreshablePage::RefreshablePage(GapColumn* content, RefreshAction onRefresh, QWidget* parent)
    : QWidget(parent),
      content_(content),
      onRefresh_(std::move(onRefresh)),
      scroll_(new QScrollArea(this)),
      settle_(new ViewAnimation(kSettleMs, this)) {
    auto* frame = new QWidget;
    auto* pad = new PagePadLayout(frame, [this] { return width(); });
    pad->addWidget(content_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    frame->setSizePolicy(policy);
    scroll_->setWidget(frame);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    // setWidget turns the frame's background fill on, so this has to come after it; the page's own
    // background then shows through.
    frame->setAutoFillBackground(false);
    AppScrollBehavior::apply(scroll_, ScrollPhysics::alwaysScrollable);
    scroll_->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    indicator_ = new Indicator(this);
    indicator_->resize(kIndicatorSize + 8, kIndicatorSize + 8);
    indicator_->hide();
    settle_->setValue(-1);
    connect(settle_, &ViewAnimation::valueChanged, this, [this] { placeIndicator(); });
    connect(settle_, &ViewAnimation::finished, this, [this] {
        // Settling at the refresh position ends here too, so the indicator must stay while a
        // refresh runs or a new pull holds it.
        if (!refreshing_ && !drag_.isPulling()) indicator_->hide();
    });
}

RefreshablePage::~RefreshablePage() = default;

double RefreshablePage::armDistance() const {
    // A 600 high page arms at 100; the floor of 1 avoids dividing by zero.
    return std::max(1.0, height() / 6.0);
}

bool RefreshablePage::atTop() const {
    return scroll_->verticalScrollBar()->value() <= 0;
}

bool RefreshablePage::event(QEvent* e) {
    if (isRestyleEvent(e)) update();
    return QWidget::event(e);
}

void RefreshablePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).background);
}

void RefreshablePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The side padding follows the page's width.
    if (QWidget* frame = scroll_->widget()) {
        frame->updateGeometry();
        if (frame->layout()) frame->layout()->invalidate();
    }
    placeIndicator();
}

// Indicator position: settle_ holds where it rests (in units of the displacement:
// -1 hidden above the top, 1 at the refresh position); a pull moves it directly.
void RefreshablePage::placeIndicator() {
    double top;
    // On a 600 high page a pull of 50 gives f = 0.5 and top = 0, 100 gives 40, the refresh
    // position, and 150 or more stops at 80.
    if (drag_.isPulling()) {
        const double f = std::min(pull_ / armDistance(), kDragLimit);
        top = -kIndicatorSize + f * (kIndicatorSize + kIndicatorDisplacement);
    } else {
        top = settle_->value() * kIndicatorDisplacement;
    }
    indicator_->move((width() - indicator_->width()) / 2, qRound(top) - 2);
}

// Mouse events are watched but passed on, so the content still gets them; a wheel update that
// pulls is the one event consumed here.
bool RefreshablePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != scroll_->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) pullStart(e->position().y());
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (drag_.isTracking() && (e->buttons() & Qt::LeftButton)) pullMove(e->position().y());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) pullEnd();
        break;
    }
    case QEvent::Wheel: {
        // Trackpads pull with a phased scroll; plain wheel notches do not.
        auto* e = static_cast<QWheelEvent*>(event);
        if (e->phase() == Qt::ScrollBegin) {
            pullStart(0);
        } else if (e->phase() == Qt::ScrollUpdate && drag_.isTracking()) {
            // Turns the scroll delta into a position below the start, so pullMove serves both
            // inputs. Consuming the event keeps the area from scrolling during the pull, even when
            // the pull is reversed.
            const double next = pull_ + e->pixelDelta().y();
            if (drag_.isPulling() || (atTop() && e->pixelDelta().y() > 0)) {
                pullMove(drag_.startY() + std::max(0.0, next));
                return true;
            }
        } else if (e->phase() == Qt::ScrollEnd || e->phase() == Qt::ScrollMomentum) {
            pullEnd();
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void RefreshablePage::pullStart(double y) {
    if (refreshing_) return;
    drag_.press(y);
    pull_ = 0;
}

void RefreshablePage::pullMove(double y) {
    if (!drag_.isTracking() || refreshing_) return;
    if (drag_.move(y, atTop())) {
        // The indicator may still be sliding away after an earlier release, so that animation
        // stops before the pull takes over.
        settle_->stop();
        indicator_->show();
        indicator_->raise();
    }
    if (!drag_.isPulling()) return;
    pull_ = std::max(0.0, drag_.distance());
    indicator_->setProgress(pull_ / armDistance());
    placeIndicator();
}

void RefreshablePage::pullEnd() {
    if (!drag_.release()) return;
    const double f = std::min(pull_ / armDistance(), kDragLimit);
    // Hand the position over to the settle animation where the pull left it.
    settle_->setValue(f * (kIndicatorSize + kIndicatorDisplacement) / kIndicatorDisplacement -
                      static_cast<double>(kIndicatorSize) / kIndicatorDisplacement);
    if (pull_ >= armDistance()) {
        auto running = refresh();  // fire and forget: the page tracks its own state
        Q_UNUSED(running);
    } else {
        settle_->animateTo(-1);
    }
}

QCoro::Task<> RefreshablePage::refresh() {
    if (refreshing_) co_return;
    // Set before the first suspension, so a second call returns at once.
    refreshing_ = true;
    indicator_->show();
    indicator_->raise();
    indicator_->setSpinning(true);
    settle_->animateTo(1);
    // The page can be destroyed while the action runs. This pointer lives in the coroutine and can
    // be checked afterwards without touching the page; the catch blocks use no members for the
    // same reason.
    QPointer<RefreshablePage> self(this);
    try {
        if (onRefresh_) {
            QCoro::Task<> task = onRefresh_();
            co_await std::move(task);
        }
    } catch (const std::exception& e) {
        // A failure is logged and goes no further, so the indicator retreats as after a success
        // and a caller awaiting this sees no exception.
        logEvent(QStringLiteral("refresh failed: ") + QString::fromUtf8(e.what()), QStringLiteral("RefreshablePage"));
    } catch (...) {
        logEvent(QStringLiteral("refresh failed"), QStringLiteral("RefreshablePage"));
    }
    if (!self) co_return;
    // Cleared before the slide back, because the finished handler hides the indicator only when no
    // refresh is running.
    refreshing_ = false;
    indicator_->setSpinning(false);
    // After a refresh started without a pull the progress may still be 0, which would draw a fully
    // transparent arc during the slide back; 1 draws it opaque.
    indicator_->setProgress(1);
    settle_->animateTo(-1);
}

}  // namespace nimbara
