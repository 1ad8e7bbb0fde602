#include "app/connection/picker/latency_badge.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/loading_spinner.h"

#include <QPainter>

#include <algorithm>

namespace nimbara {

namespace {
constexpr double kBars = 14;
}

LatencyBadge::LatencyBadge(QWidget* parent) : QWidget(parent), spinner_(new LoadingSpinner(12, QColor(0x9E9E9E), 2, this)) {
    spinner_->setVisible(true);  // no sweep yet: the spinner turns
    placeSpinner();
}

void LatencyBadge::setSweep(std::optional<LatencySweep> sweep) {
    const LatencySweep::Look lookBefore = look();
    const QString textBefore = text();
    sweep_ = sweep;
    // Most results of a sweep change neither: then nothing is laid out or painted again.
    const bool resized = text() != textBefore;
    if (!resized && look() == lookBefore) return;
    spinner_->setVisible(look() == LatencySweep::Look::spinner);
    placeSpinner();
    if (resized) updateGeometry();
    update();
}

void LatencyBadge::placeSpinner() { spinner_->move(2, (std::max(height(), sizeHint().height()) - 12) / 2); }

void LatencyBadge::resizeEvent(QResizeEvent*) { placeSpinner(); }

QString LatencyBadge::text() const {
    const auto l = look();
    if (l == LatencySweep::Look::slow || l == LatencySweep::Look::fast) return LatencySweep::badgeText(*sweep_->best);
    return {};
}

QSize LatencyBadge::sizeHint() const {
    const QFontMetrics metrics(AppTheme::of(this).font(AppTheme::TextStyle::labelMedium));
    const QString t = text();
    const int width = static_cast<int>(kBars) + 4 + (t.isEmpty() ? 0 : 4 + metrics.horizontalAdvance(t));
    return {width, std::max(metrics.height(), 16)};
}

void LatencyBadge::paintEvent(QPaintEvent*) {
    const auto l = look();
    if (l == LatencySweep::Look::spinner) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = LatencySweep::lookColour(l);
    const double base = height() / 2.0 + kBars / 2;
    // Four bars: all lit when fast, one when slow, none (crossed) when unreachable.
    const int lit = l == LatencySweep::Look::fast ? 4 : l == LatencySweep::Look::slow ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        const double h = kBars * (i + 1) / 4.0;
        QColor bar = colour;
        if (i >= lit) bar.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(2 + i * 3.6, base - h, 2.6, h), 1, 1);
    }
    if (l == LatencySweep::Look::unreachable) {
        p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1, base - kBars), QPointF(kBars + 2, base));
        return;
    }
    p.setPen(colour);
    p.setFont(AppTheme::of(this).font(AppTheme::TextStyle::labelMedium));
    // The bars and the figure keep their places in every direction, and "38 ms" reads
    // left to right in a right-to-left page too.
    p.setLayoutDirection(Qt::LeftToRight);
    p.drawText(QRectF(kBars + 8, 0, width() - kBars - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace nimbara
