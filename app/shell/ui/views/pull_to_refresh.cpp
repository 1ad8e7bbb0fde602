/*
 * Wraps a scroll area and slides it down to uncover a painted header when the user pulls at the
 * top by pointer or wheel. Both inputs change one offset through setPullOffset(); on release an
 * offset past the trigger starts reload(), a smaller one settles back to 0. reload() is a
 * coroutine that runs the refresh action while the header stays open, then closes it. During that
 * time new pulls are ignored. Because the view may be destroyed while the coroutine waits, a
 * shared alive flag is checked after each wait.
 */
#include "app/shell/ui/views/pull_to_refresh.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/motion/view_animation.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbara {

namespace {

constexpr int kMousePointer = 0;

QColor lerp(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// Tries the path as given, then as a Qt resource. When neither exists the pixmap is null and
// paintEvent() draws a plain disc instead.
QPixmap loadLogo(const QString& asset) {
    for (const QString& path : {asset, QStringLiteral(":/") + asset})
        if (QFile::exists(path)) return QPixmap(path);
    return {};
}

// A soft glow around a circle of `radius` at `centre`: the colour fades out over
// `blur` beyond the circle grown by `spread`.
void paintGlow(QPainter& p, QPointF centre, double radius, const QColor& color, double blur, double spread) {
    if (color.alphaF() <= 0) return;
    const double inner = radius + spread;
    const double outer = inner + blur / 2;
    QRadialGradient g(centre, outer);
    // With a radius of 22, a spread of 2 and a blur of 20, inner is 24 and outer 34: full colour
    // up to 14 px from the centre (a stop of about 0.41), then fading to nothing at 34.
    const double solidUntil = std::clamp((inner - blur / 2) / outer, 0.0, 1.0);
    g.setColorAt(0, color);
    g.setColorAt(solidUntil, color);
    QColor clear = color;
    clear.setAlphaF(0);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, outer, outer);
}

// Takes the task by value, so it lives in this coroutine's frame until it is done. Exceptions end
// here as log entries, because startReload() has no caller waiting for them.
QCoro::Task<> reportRefreshFailure(QCoro::Task<> reload) {
    try {
        co_await std::move(reload);
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("[PullToRefresh] refresh failed: ") + QString::fromUtf8(e.what()),
                 QStringLiteral("PullToRefresh"));
    } catch (...) {
        logEvent(QStringLiteral("[PullToRefresh] refresh failed"), QStringLiteral("PullToRefresh"));
    }
}

}  // namespace

QEasingCurve PullToRefresh::settleCurve() { return Curves::easeOutCubic(); }

// The child must not be null: it is adopted, and its scroll bar and viewport are used at once.
PullToRefresh::PullToRefresh(QAbstractScrollArea* child, RefreshAction onRefresh, QString logoAsset, QWidget* parent)
    : QWidget(parent), child_(child), onRefresh_(std::move(onRefresh)), logoAsset_(std::move(logoAsset)),
      logo_(loadLogo(logoAsset_)), settle_(new ViewAnimation(kSettleMs, this)), spin_(new ViewAnimation(kSpinMs, this)) {
    child_->setParent(this);
    child_->show();
    settle_->setCurve(settleCurve());
    connect(settle_, &ViewAnimation::valueChanged, this, [this](double v) { setPullOffset(v); });
    connect(settle_, &ViewAnimation::finished, this, [this] {
        // The member is emptied before finish() runs, so code woken by it finds no stale entry.
        if (auto done = std::exchange(settleDone_, nullptr)) done->finish();
    });
    connect(spin_, &ViewAnimation::valueChanged, this, [this] { update(); });

    QScrollBar* bar = child_->verticalScrollBar();
    atTop_ = bar->value() <= 0;
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) { atTop_ = value <= 0; });

    // A scroll area receives its mouse and wheel events on the viewport, so the filter has to sit
    // there.
    child_->viewport()->installEventFilter(this);
    placeChild();
}

PullToRefresh::~PullToRefresh() {
    *alive_ = false;
    // A reload waiting for the settle resumes here, sees the view gone and ends.
    if (auto done = std::exchange(settleDone_, nullptr)) done->finish();
}

double PullToRefresh::spinValue() const { return spin_->value(); }

// Stays at 1 for pulls beyond the trigger offset.
double PullToRefresh::progress() const { return std::clamp(pullOffset_ / kTriggerOffset, 0.0, 1.0); }

bool PullToRefresh::showsHeaderContent() const { return pullOffset_ >= kHeaderShownFrom; }

bool PullToRefresh::showsLogo() const {
    return showsHeaderContent() && pullOffset_ >= ResponsiveMetrics::scaled(56);
}

QString PullToRefresh::labelText() const {
    // Asks for 24 px more than the logo does, so the label appears only when the logo is already
    // showing.
    if (!showsHeaderContent() || pullOffset_ < ResponsiveMetrics::scaled(56) + 24) return {};
    if (isRefreshing_) return QStringLiteral("Refreshing...");
    return progress() >= 1 ? QStringLiteral("Release to refresh") : QStringLiteral("Pull to refresh");
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched != child_->viewport()) return QWidget::eventFilter(watched, event);
    // Watch only: the child still gets every event (a wheel pull excepted). Touches
    // reach us as the mouse events Qt makes of them, so the child keeps its taps.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Mapped to this widget because the child moves down with the pull; a position in the
        // child's own coordinates would shift along with it.
        const double y = mapFromGlobal(e->globalPosition()).y();
        if (event->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton)
            pointerDown(kMousePointer, y);
        else if (event->type() == QEvent::MouseMove && (e->buttons() & Qt::LeftButton))
            pointerMove(kMousePointer, y);
        else if (event->type() == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton)
            pointerUp(kMousePointer);
        break;
    }
    // The window lost the pointer in the middle of a drag: no release will come.
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (trackedPointer_) pointerCancel(*trackedPointer_);
        break;
    case QEvent::Wheel:
        // A true result keeps the event from the child, so the page does not scroll while the
        // wheel moves the header.
        return wheel(static_cast<QWheelEvent*>(event));
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PullToRefresh::pointerDown(int pointer, double y) {
    // A press during a reload is not recorded, so the moves that follow it are ignored as well.
    if (isRefreshing_) return;
    trackedPointer_ = pointer;
    drag_.press(y);
}

void PullToRefresh::pointerMove(int pointer, double y) {
    if (isRefreshing_ || trackedPointer_ != pointer) return;
    // A settle still running from an earlier release would fight the finger.
    if (drag_.move(y, atTop_)) settle_->stop();
    if (drag_.isPulling()) {
        const double diff = drag_.distance();
        // The header follows at kDragFactor times the pointer's way and stops at kMaxOffset.
        if (diff > 0) setPullOffset(std::clamp(diff * kDragFactor, 0.0, kMaxOffset));
    }
}

void PullToRefresh::pointerUp(int pointer) {
    if (trackedPointer_ != pointer) return;
    trackedPointer_.reset();
    // False for a tap or an ordinary scroll, where no pull engaged and nothing has to settle.
    if (!drag_.release()) return;
    if (pullOffset_ >= kTriggerOffset)
        startReload();
    else if (pullOffset_ > 0)
        animateTo(0);
}

// Unlike a release, a cancel closes the header even when the pull was past the trigger. During a
// reload the offset is left to the reload's own settling.
void PullToRefresh::pointerCancel(int pointer) {
    if (trackedPointer_ != pointer) return;
    trackedPointer_.reset();
    drag_.release();
    if (pullOffset_ > 0 && !isRefreshing_) animateTo(0);
}

bool PullToRefresh::wheel(QWheelEvent* event) {
    if (isRefreshing_ || trackedPointer_) return false;
    // Pixel deltas are used as they are when the device gives them. Otherwise one notch counts
    // 120, so an angle delta of 60 adds half of kWheelNotchDistance.
    const double dy = !event->pixelDelta().isNull()
                          ? event->pixelDelta().y()
                          : event->angleDelta().y() / 120.0 * kWheelNotchDistance;
    if (!wheelPulling_) {
        // Only an upward scroll at the top begins a pull; anything else goes on to the child.
        if (!atTop_ || dy <= 0) return false;
        wheelPulling_ = true;
        wheelDrag_ = 0;
        settle_->stop();
    }
    wheelDrag_ += dy;
    // Scrolled back to the start: the pull ends with the header closed. This event is still
    // consumed, so the child scrolls from the next one on.
    if (wheelDrag_ <= 0) {
        wheelPulling_ = false;
        wheelRelease_.cancel();
        setPullOffset(0);
        return true;
    }
    setPullOffset(std::clamp(wheelDrag_ * kDragFactor, 0.0, kMaxOffset));
    if (event->phase() == Qt::ScrollEnd) {
        releaseWheel();
    } else {
        // A plain wheel reports no end of its movement, so a timer stands in for the release.
        wheelRelease_ = Timer::singleShot(kWheelReleaseMs, [this] { releaseWheel(); });
    }
    return true;
}

void PullToRefresh::releaseWheel() {
    wheelRelease_.cancel();
    // Both the end of a scroll and the timer can lead here; the flag keeps a second call from
    // starting another reload.
    if (!wheelPulling_) return;
    wheelPulling_ = false;
    if (pullOffset_ >= kTriggerOffset)
        startReload();
    else if (pullOffset_ > 0)
        animateTo(0);
}

// Drags, wheel and settling all pass through here, which keeps child position, header and
// listeners in step. The signal comes last, when the new state is in place.
void PullToRefresh::setPullOffset(double offset) {
    if (offset == pullOffset_) return;
    pullOffset_ = offset;
    placeChild();
    update();
    emit pullOffsetChanged(offset);
}

void PullToRefresh::setRefreshing(bool refreshing) {
    if (refreshing == isRefreshing_) return;
    isRefreshing_ = refreshing;
    update();
    emit refreshingChanged(refreshing);
}

// The child is moved but keeps its full height, so its content is not laid out anew: at an offset
// of 80 its lowest 80 px lie outside this widget and are clipped.
void PullToRefresh::placeChild() { child_->setGeometry(0, qRound(pullOffset_), width(), height()); }

void PullToRefresh::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChild();
}

// Returns an outcome that finishes when the settling ends. A settle that is replaced has its
// outcome finished first, so whoever waits for it is not left hanging.
std::shared_ptr<detail::Outcome<void>> PullToRefresh::animateTo(double target) {
    if (settleDone_) settleDone_->finish();
    settleDone_ = std::make_shared<detail::Outcome<void>>();
    // The finished handler empties the member, so the caller gets this copy.
    auto done = settleDone_;
    // After a drag the animation still holds an older value; without this the header would jump.
    settle_->setValue(pullOffset_);
    settle_->animateTo(target);
    return done;
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// Task object.
void PullToRefresh::startReload() { reportRefreshFailure(reload()); }

QCoro::Task<> PullToRefresh::reload() {
    // The copy lives in the coroutine's frame, so it can be read after the view and its members
    // are gone.
    const std::shared_ptr<bool> alive = alive_;
    setRefreshing(true);
    animateTo(kRefreshingOffset);
    spin_->repeat(0, 1);

    std::exception_ptr failure;
    try {
        // Called inside the try, so an action that throws before returning its task is handled
        // like one that fails later.
        auto refresh = onRefresh_();
        co_await std::move(refresh);
    } catch (...) {
        // Kept for later because co_await is not allowed in a catch handler, and the header has to
        // close after a failure too.
        failure = std::current_exception();
    }
    if (*alive) {
        spin_->stop();
        spin_->setValue(0);
        detail::OutcomeAwaiter<void> settled{animateTo(0)};
        co_await settled;
        // Checked again, as the destructor also ends this wait. Clearing the state only now holds
        // off new pulls until the header is closed.
        if (*alive) setRefreshing(false);
    }
    // Passed on even if the view is gone, so the failure still reaches the log.
    if (failure) std::rethrow_exception(failure);
}

void PullToRefresh::paintEvent(QPaintEvent*) {
    if (pullOffset_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const AppTheme& theme = AppTheme::of(this);
    const QRectF header(0, 0, width(), pullOffset_);
    // Keeps the glows and the logo inside the uncovered strip, off the child's area.
    p.setClipRect(header);

    QLinearGradient fill(header.topLeft(), header.bottomLeft());
    fill.setColorAt(0, theme.isDark() ? QColor(0x0D, 0x0D, 0x0D) : QColor(0xF5, 0xF7, 0xFA));
    fill.setColorAt(1, theme.isDark() ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(header, fill);
    if (!showsHeaderContent()) return;

    const double prog = progress();
    const QColor accent = isRefreshing_ ? lerp(theme.primary, theme.secondary, spin_->value())
                                        : lerp(theme.primary, theme.tertiary, prog);
    const QString label = labelText();
    const double logoSide = ResponsiveMetrics::scaled(44);
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    labelFont.setWeight(QFont::DemiBold);
    const double labelHeight = label.isEmpty() ? 0 : 8 + QFontMetricsF(labelFont).height();
    const double columnHeight = (showsLogo() ? logoSide : 0) + labelHeight;
    // Centres logo and label as one column: with a 44 px logo, a 16 px text line and an offset of
    // 100, the column is 44 + 8 + 16 = 68 high and starts at 16.
    double top = (pullOffset_ - columnHeight) / 2;

    if (showsLogo()) {
        const QPointF centre(width() / 2.0, top + logoSide / 2);
        const double radius = logoSide / 2;
        paintGlow(p, centre, radius, AppTheme::withOpacity(accent, 0.5 * prog), 12 * prog + 20, 6 * prog + 2);
        if (prog > 0.5 || isRefreshing_)
            paintGlow(p, centre + QPointF(-6, 3), radius, AppTheme::withOpacity(theme.secondary, 0.35 * prog), 28, 2);
        if (prog > 0.7 || isRefreshing_)
            paintGlow(p, centre + QPointF(6, -3), radius, AppTheme::withOpacity(theme.tertiary, 0.3 * prog), 24, 2);

        p.save();
        p.translate(centre);
        if (isRefreshing_) {
            p.rotate(spin_->value() * 360.0);
        } else {
            const double s = 0.5 + 0.5 * prog;
            p.scale(s, s);
            // The angle is in radians and rotate() wants degrees: a full pull tilts the logo by
            // 0.5 rad, about 28.6 degrees.
            p.rotate(0.5 * prog * 180.0 / std::numbers::pi);
            p.setOpacity(0.4 + 0.6 * prog);
        }
        const QRectF box(-radius, -radius, logoSide, logoSide);
        QPainterPath circle;
        circle.addEllipse(box);
        // Intersecting keeps the header clip in force; replacing it would let the logo spill out
        // of the strip.
        p.setClipPath(circle, Qt::IntersectClip);
        if (!logo_.isNull()) {
            // Fits the whole picture into the circle's box: 200 x 100 becomes 44 x 22 in a box of
            // 44.
            const QSizeF fitted = QSizeF(logo_.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawPixmap(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), logo_, logo_.rect());
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(box);
        }
        p.restore();
        top += logoSide;
    }

    if (!label.isEmpty()) {
        p.save();
        p.setFont(labelFont);
        QColor color;
        if (isRefreshing_) {
            color = accent;
        } else {
            color = prog >= 1 ? accent : theme.isDark() ? QColor(255, 255, 255, qRound(0.7 * 255)) : QColor(0, 0, 0, qRound(0.54 * 255));
            p.setOpacity(std::clamp(0.9 * prog, 0.0, 0.9));
        }
        p.setPen(color);
        p.drawText(QRectF(0, top + 8, width(), QFontMetricsF(labelFont).height()), Qt::AlignHCenter | Qt::AlignTop, label);
        p.restore();
    }
}

}  // namespace nimbara
