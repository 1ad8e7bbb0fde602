/*
 * Builds the small widgets the referral tabs share, owned by the parent passed in. Sizes follow
 * two conventions: label, glyphCircle and progressBar scale their design lengths themselves, while
 * box takes its radius and border width as final pixels, so its callers scale first. Colours reach
 * boxes as style sheet text made by css, and labels as palette entries.
 */
#include "app/referral/screens/referral_view_kit.h"

#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace nimbara::referral_kit {

namespace {

class ProgressBar final : public QWidget {
public:
    ProgressBar(double fraction, QColor fill, QColor track, double height, QWidget* parent)
        : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), fill_(fill), track_(track) {
        setFixedHeight(qRound(height));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // Draws the full track first, then the filled part over it. At 200 wide and a fraction of 0.25
    // the fill is 50 wide, starting at the left edge, or ending at the right edge in a
    // right-to-left layout.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF all = rect();
        const double radius = all.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(track_);
        painter.drawRoundedRect(all, radius, radius);
        if (fraction_ <= 0) return;
        QRectF part = all;
        part.setWidth(all.width() * fraction_);
        if (layoutDirection() == Qt::RightToLeft) part.moveRight(all.right());
        painter.setBrush(fill_);
        painter.drawRoundedRect(part, radius, radius);
    }

private:
    double fraction_;
    QColor fill_;
    QColor track_;
};

}  // namespace

double sc(double x) { return ResponsiveMetrics::scaled(x); }

QColor green() { return QColor(0x4C, 0xAF, 0x50); }

// Alpha is written with three decimals, so 0.25 gives "0.250". QString::number writes a point in
// any locale, as style sheets need.
QString css(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

QFrame* box(QWidget* parent, const QString& name, const QColor& fill, const QColor& border, double radius,
            double borderWidth) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    const QString edge = border.alpha() == 0
                             ? QStringLiteral("border: none;")
                             : QStringLiteral("border: %1px solid %2;").arg(qRound(borderWidth)).arg(css(border));
    // The selector names this one frame. A bare QFrame rule would also restyle the labels inside,
    // since QLabel derives from QFrame.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; %3 border-radius: %4px; }")
                             .arg(name, css(fill), edge)
                             .arg(qRound(radius)));
    return frame;
}

QLabel* label(const QString& text, QWidget* parent, double pixelSize, int weight, const QColor& colour) {
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    QFont font = result->font();
    // QFont rejects a pixel size below 1, so a tiny scaled size stops at 1.
    font.setPixelSize(qMax(1, qRound(ResponsiveMetrics::fontSize(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    result->setFont(font);
    // The default colour is invalid and leaves the inherited text colour in place.
    if (colour.isValid()) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, colour);
        result->setPalette(palette);
    }
    return result;
}

QWidget* glyphCircle(const IconGlyph& glyph, double size, double diameter, const QColor& colour, QWidget* parent) {
    QColor tint = colour;
    tint.setAlphaF(0.1);
    // Rounded once, so that the radius is exactly half of the fixed side.
    const int d = qRound(ResponsiveMetrics::scaled(diameter));
    auto* circle = box(parent, QStringLiteral("referral-glyph-circle"), tint, Qt::transparent, d / 2.0);
    circle->setFixedSize(d, d);
    auto* layout = new QHBoxLayout(circle);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new IconView(glyph, ResponsiveMetrics::scaled(size), circle);
    icon->setColor(colour);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    return circle;
}

QWidget* progressBar(double fraction, const QColor& fill, const QColor& track, double height, QWidget* parent) {
    return new ProgressBar(fraction, fill, track, ResponsiveMetrics::scaled(height), parent);
}

}  // namespace nimbara::referral_kit
