/*
 * Paints the round button and turns a press and release inside its circle into a callback. New
 * data enters through setModel(), which restarts the cross-fade when the look changes and starts
 * or stops the pulse. The two animations only ask for repaints; painting reads their present
 * values and works out the frame from them. Decoded pictures and the measured label are cached
 * between frames, because a pulse repaints continuously.
 */
#include "app/connection/home/connect_button.h"

#include "app/connection/home/pose_pictures.h"
#include "app/shell/ui/painters/connection_scene_painter.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>

namespace nimbara {

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The same control points as the CSS ease-in-out curve. It is symmetric, so half the progress
// gives half the value.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace

ConnectButton::ConnectButton(QWidget* parent)
    : QWidget(parent), pulse_(new QVariantAnimation(this)), change_(new QVariantAnimation(this)) {
    setMinimumSize(120, 120);
    setCursor(Qt::PointingHandCursor);
    // Forward and back without end: 0 -> 1 -> 0 over two pulse lengths.
    pulse_->setStartValue(0.0);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.0);
    pulse_->setDuration(2 * kPulseMs);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, &ConnectButton::repaintButton);
    change_->setStartValue(0.0);
    change_->setEndValue(1.0);
    change_->setDuration(kChangeMs);
    connect(change_, &QVariantAnimation::valueChanged, this, &ConnectButton::repaintButton);
    // Sends the default model down the usual path, so the button starts disabled. Its look equals
    // shown_, so no cross-fade begins.
    setModel(model_);
}

void ConnectButton::setModel(const ConnectButtonModel& model) {
    // Must be compared before model_ is overwritten on the next line.
    const bool pulseInputsChanged = model.busy != model_.busy || model.status != model_.status;
    model_ = model;
    setEnabled(model_.enabled);
    setAccessibleName(model_.label + QStringLiteral(". ") + model_.hint);
    const NimbaraConnectionVisualState next = visualState();
    if (next != shown_) {
        // A change that arrives during a cross-fade starts from the state that was fading in; the
        // older one is dropped.
        previous_ = shown_;
        shown_ = next;
        // start() does nothing on a running animation, so the stop is what sends a running fade
        // back to 0.
        change_->stop();
        change_->start();
    }
    if (pulseInputsChanged || pulse_->state() == QAbstractAnimation::Stopped) updatePulse();
    repaintButton();
}

void ConnectButton::updatePulse() {
    if (pulseRuns(visualState())) {
        // A running pulse is left alone, so going from connecting to disconnecting does not make
        // it jump.
        if (pulse_->state() != QAbstractAnimation::Running) pulse_->start();
    } else {
        pulse_->stop();
        pulse_->setCurrentTime(0);
    }
}

bool ConnectButton::pulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

double ConnectButton::pulseScale() const {
    // At rest t is 0, so the button sits at the low scale, not at 1. The pulse goes from 0.987
    // through 1.0 at t = 0.5 to 1.013 and back.
    const double t = pulsing() ? pulse_->currentValue().toDouble() : 0.0;
    return kPulseLow + (kPulseHigh - kPulseLow) * easeInOut().valueForProgress(t);
}

double ConnectButton::diameter() const {
    return connectButtonDiameter(width(), height(), window() ? window()->width() : width());
}

// Measures against the full diameter, so the glow can be clicked too: with a diameter of 300 the
// limit is 150, while the filled disc ends at 129.
bool ConnectButton::insideCircle(const QPointF& point) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = point - centre;
    return std::hypot(d.x(), d.y()) <= diameter() / 2;
}

void ConnectButton::mousePressEvent(QMouseEvent* event) {
    // Remembered for the release, so a press that began outside the circle never counts.
    pressed_ = insideCircle(event->position());
    event->accept();
}

void ConnectButton::mouseReleaseEvent(QMouseEvent* event) {
    // Taken before pressed_ is cleared. Dragging out of the circle before letting go cancels the
    // click.
    const bool hit = pressed_ && insideCircle(event->position());
    pressed_ = false;
    if (hit && model_.enabled && onPressed_) onPressed_();
    event->accept();
}

// Holds one picture per state; a new decode width replaces the old picture. The returned reference
// points into poses_ and is good only until that vector changes.
const QImage& ConnectButton::poseImage(NimbaraConnectionVisualState state, int decodeWidth) {
    for (HeldPose& held : poses_)
        if (held.state == state) {
            if (held.width != decodeWidth) held = {state, decodeWidth, PosePictures::image(state, decodeWidth)};
            return held.image;
        }
    poses_.push_back({state, decodeWidth, PosePictures::image(state, decodeWidth)});
    return poses_.back().image;
}

const ConnectButton::PillText& ConnectButton::pillText(const QFont& font, double innerWidth) {
    // The stored width starts at -1, so the first call always measures.
    if (pill_.label == model_.label && pill_.font == font && pill_.innerWidth == innerWidth) return pill_;
    const QFontMetricsF metrics(font);
    pill_.label = model_.label;
    pill_.font = font;
    pill_.innerWidth = innerWidth;
    // The text plus 36, but at most 72% of the inner width: inside 235, a text of 100 gives 136
    // and a text of 200 is held to 169.2. Eliding below then leaves 20 for the round ends.
    pill_.width = std::min(innerWidth * 0.72, metrics.horizontalAdvance(model_.label) + 36);
    pill_.height = metrics.height() + 14;
    pill_.elided = metrics.elidedText(model_.label, Qt::ElideRight, pill_.width - 20);
    return pill_;
}

QRect ConnectButton::paintedRect() const {
    // Everything lies within the glow's circle, whose diameter the pulse never exceeds.
    const double side = diameter() + 2;
    const QPointF centre = QRectF(rect()).center();
    // toAlignedRect() grows the area to whole pixels, and the intersection keeps it inside the
    // widget.
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toAlignedRect() & rect();
}

void ConnectButton::repaintButton() { update(paintedRect()); }

void ConnectButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The circle leaves room for its glow inside the widget.
    const double d = diameter() * 0.86;
    const QPointF centre = QRectF(rect()).center();
    // A stopped animation means the change is complete, so only shown_ counts.
    const double progress = change_->state() == QAbstractAnimation::Running ? change_->currentValue().toDouble() : 1.0;
    const ConnectionVisualColours from = visualColours(previous_);
    const ConnectionVisualColours to = visualColours(shown_);

    // From here the origin is the centre of the button, so the pulse scales about the middle and
    // the shapes below are placed around zero.
    p.translate(centre);
    const double scale = pulseScale();
    p.scale(scale, scale);
    const QRectF circle(-d / 2, -d / 2, d, d);

    // Glow, stronger when connected.
    const double glowStrength = shown_ == NimbaraConnectionVisualState::connected ? 0.55 : 0.28;
    // Divided by the highest pulse scale, so the glow just reaches the edge at its largest: 300
    // gives 148.1, and 148.1 * 1.013 is 150.
    const double glowRadius = diameter() / 2 / kPulseHigh;
    QRadialGradient glow(QPointF(0, 0), glowRadius);
    QColor glowColour = mix(from.accent, to.accent, progress);
    glowColour.setAlphaF(glowStrength);
    // Full colour up to the rim of the disc, then fading to clear at the edge. With a diameter of
    // 300 this stop is 129 / 148.1, about 0.87.
    glow.setColorAt(d / 2 / glowRadius, glowColour);
    glowColour.setAlphaF(0);
    glow.setColorAt(1.0, glowColour);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(0, 0), glowRadius, glowRadius);

    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    for (int i = 0; i < 3; ++i) fill.setColorAt(i / 2.0, mix(from.gradient[i], to.gradient[i], progress));
    p.setBrush(fill);
    p.drawEllipse(circle);

    // The inner surface: scene, pose, pill.
    const double inset = d * 0.045;
    const QRectF inner = circle.adjusted(inset, inset, -inset, -inset);
    QPainterPath clip;
    clip.addEllipse(inner);
    p.save();
    p.setClipPath(clip);
    const AppTheme& theme = AppTheme::of(this);
    p.save();
    // The scene is painted from its top-left corner, so the origin moves there and is put back
    // afterwards.
    p.translate(inner.topLeft());
    ConnectionScenePainter(theme.isDark()).paint(p, inner.size());
    p.restore();

    const auto drawPose = [&](NimbaraConnectionVisualState state, double opacity, double poseScale) {
        if (opacity <= 0) return;
        const int decode = poseDecodeWidth(inner.width(), inner.height(), devicePixelRatioF(), state);
        const QImage& pose = poseImage(state, decode);
        p.save();
        p.setOpacity(opacity);
        p.scale(poseScale, poseScale);
        if (!pose.isNull()) {
            QSizeF size = pose.size();
            // Fits the picture into the inner square without distortion: 400 x 200 in a square of
            // 235 becomes 235 x 117.5, centred.
            size.scale(inner.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), pose, QRectF(pose.rect()));
        } else {
            // The picture is missing: the state's icon instead.
            const IconGlyph glyph = state == NimbaraConnectionVisualState::connected ? AppIcons::successIcon
                                                                                   : AppIcons::shieldIcon;
            p.setFont(glyph.font(inner.width() * 0.3));
            p.setPen(visualColours(state).accent);
            p.drawText(QRectF(-inner.width() / 2, -inner.height() / 2, inner.width(), inner.height()), Qt::AlignCenter,
                       glyph.text());
        }
        p.restore();
    };
    // Only what this frame shows stays held.
    std::erase_if(poses_, [&](const HeldPose& held) {
        // The shown state's picture always stays; the previous one stays only until the fade ends.
        return held.state != shown_ && (progress >= 1.0 || held.state != previous_);
    });
    if (progress < 1.0) drawPose(previous_, 1.0 - progress, 1.0);
    // The incoming pose grows from 94% to full size as it fades in, while the outgoing one keeps
    // its size.
    drawPose(shown_, progress, 0.94 + 0.06 * progress);

    // The label pill.
    QFont font = theme.font(AppTheme::TextStyle::labelLarge);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const PillText& label = pillText(font, inner.width());
    const double pillWidth = label.width;
    const double pillHeight = label.height;
    // The pill's middle lies a fifth of the inner height above the bottom: in 235 that is 70.5
    // below the centre.
    const QRectF pill(-pillWidth / 2, inner.bottom() - inner.height() * 0.2 - pillHeight / 2, pillWidth, pillHeight);
    QColor pillFill = theme.isDark() ? QColor(0x1E, 0x14, 0x1A) : QColor(Qt::white);
    pillFill.setAlphaF(0.9);
    p.setBrush(pillFill);
    p.setPen(QPen(mix(from.accent, to.accent, progress), 2));
    p.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    p.setPen(theme.onSurface);
    p.drawText(pill, Qt::AlignCenter, label.elided);
    p.restore();
}

}  // namespace nimbara
