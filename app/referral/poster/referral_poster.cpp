/*
 * Paints a referral poster and turns it into PNG bytes. The outer widget draws the frame, works
 * out the height and times the long press, while a child widget inside the border draws the column
 * of text, QR code and logo. The child's heightFor and paintEvent step down that column by the
 * same fractions of the width, so a change to one must be made in the other. The child carries the
 * capture name by which findBoundary finds it for capturePng, so the frame stays out of the saved
 * image.
 */
#include "app/referral/poster/referral_poster.h"

#include "app/catalogue/app_localizations.h"
#include "app/referral/poster/referral_share_actions.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/painters/qr_code_painter.h"
#include "app/shell/ui/theme/responsive_metrics.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <vector>

namespace nimbara {

namespace {

const QColor kTeal(0x13, 0x79, 0x5B);
const QColor kMidGrey(117, 117, 117);
const QColor kDarkGrey(97, 97, 97);
constexpr double kFrameRadius = 16;
constexpr double kBorder = 2;

// Takes the colour by value, so the shared constants keep their full opacity.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(opacity);
    return colour;
}

// A run of text in one font and colour; a line is a few runs, centred together.
struct Run {
    QString text;
    QFont font;
    QColor colour;
};

// QFont refuses pixel sizes below 1, hence the floor. A spacing of 0 leaves the font's own letter
// spacing as it is.
QFont fontOf(double size, int weight, double spacing = 0, bool mono = false) {
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // The poster is a picture: the user's text scale never enlarges it.
    font.setPixelSize(std::max(1, qRound(ResponsiveMetrics::textSize(size, 1))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// The tallest font sets the line's height, and drawLine centres the shorter runs in it. No runs
// give 0.
double lineHeight(const std::vector<Run>& runs) {
    double height = 0;
    for (const Run& run : runs) height = std::max(height, double(QFontMetricsF(run.font).height()));
    return height;
}

// The picture itself: a white box with one centred column.
class PosterPicture final : public QWidget {
public:
    // The runs are made once with their fonts, so that measuring in heightFor and drawing in
    // paintEvent work on the same text. Days are cut, not rounded: 7.9 shows as 7.
    PosterPicture(const AppLocalizations& texts, const QString& code, const QString& link, double days, QWidget* parent)
        : QWidget(parent),
          qr_(link, QrCodeLook{QrCodeLook::Correction::high, kTeal, true, true, 0}),
          logo_(BrandAssets::logo(512)) {
        setObjectName(ReferralPoster::kCaptureKey);
        // Lets presses through to the poster, whose mouse handlers time the long press.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        brand_ = {{texts.appTitle(), fontOf(22, 900, 1.5), kTeal}};
        tagline_ = {{QStringLiteral("Freedom with graceful protection"), fontOf(10, 600, 0.8), kMidGrey}};
        codeLine_ = {{texts.referralCodeLabel() + u' ', fontOf(13, 600), kDarkGrey},
                     {code, fontOf(15, 900, 1.5, true), kTeal}};
        daysLine_ = {{texts.posterBonusLead() + u' ', fontOf(11, 600), kMidGrey},
                     {QString::number(static_cast<qint64>(std::trunc(days))), fontOf(13, 900), kTeal},
                     {u' ' + texts.posterDaysFree(), fontOf(11, 600), kMidGrey}};
    }

    const QrCodePainter& qr() const { return qr_; }

    // Adds up the steps of paintEvent without drawing. The fractions come to 0.728, so a width of
    // 300 gives 218.4, plus 1 for the thin rule and the four line heights, which depend on the
    // fonts and not on the width.
    double heightFor(double w) const {
        return 0.05 * w + lineHeight(brand_) + 0.005 * w + lineHeight(tagline_) + 0.02 * w + 1 + 0.02 * w +
               lineHeight(codeLine_) + 0.008 * w + lineHeight(daysLine_) + 0.025 * w + 0.55 * w + 0.05 * w;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double w = width();
        painter.fillRect(rect(), Qt::white);
        double y = 0.05 * w;
        y = drawLine(painter, brand_, y, w) + 0.005 * w;
        y = drawLine(painter, tagline_, y, w) + 0.02 * w;
        painter.fillRect(QRectF(0.1 * w, y, 0.8 * w, 1), faded(kTeal, 0.2));
        y += 1 + 0.02 * w;
        y = drawLine(painter, codeLine_, y, w) + 0.008 * w;
        y = drawLine(painter, daysLine_, y, w) + 0.025 * w;

        // At a width of 300 the code is a square of 165 that starts 67.5 from the left.
        const QRectF code((w - 0.55 * w) / 2, y, 0.55 * w, 0.55 * w);
        painter.save();
        painter.translate(code.topLeft());
        qr_.paint(painter, code.size());
        painter.restore();

        // The logo on the code's centre; level H leaves the code readable beneath it.
        const double pad = 0.015 * w;
        // At a width of 300 the logo box is 30 wide and its plate, 4.5 larger on each side, is 39,
        // against 165 for the code. A larger plate would hide more of the code than error
        // correction may make up for.
        const QRectF logo(code.center() - QPointF(0.05 * w, 0.05 * w), QSizeF(0.1 * w, 0.1 * w));
        const QRectF plate = logo.adjusted(-pad, -pad, pad, pad);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 20));
        painter.drawRoundedRect(plate.translated(0, 1), 8, 8);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(plate, 8, 8);
        if (!logo_.isNull()) {
            // Fits the logo without distortion: an image of 512 by 256 becomes 30 by 15 in a box
            // of 30 by 30, centred in it.
            QSizeF fitted = QSizeF(logo_.size()).scaled(logo.size(), Qt::KeepAspectRatio);
            const QRectF into(logo.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            QPainterPath clip;
            clip.addRoundedRect(into, 12, 12);
            painter.setClipPath(clip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(into, logo_, QRectF(logo_.rect()));
            painter.setClipping(false);
        }
    }

private:
    // Draws the runs centred at `top`, the code clipped when the line is too wide;
    // answers the line's bottom.
    double drawLine(QPainter& painter, const std::vector<Run>& runs, double top, double w) {
        const double height = lineHeight(runs);
        const double room = 0.9 * w;
        std::vector<double> widths;
        double total = 0;
        for (const Run& run : runs) total += widths.emplace_back(QFontMetricsF(run.font).horizontalAdvance(run.text));
        // With w = 300 the room is 270: a line of 290 must lose 20 and starts at 15, while a line
        // of 200 loses nothing and starts at 50.
        const double shrink = total > room ? total - room : 0;
        double x = (w - std::min(total, room)) / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            // Right to left, the runs are taken from last to first while x still grows, so the
            // first run ends up rightmost.
            const std::size_t i = rtl ? runs.size() - 1 - k : k;
            const Run& run = runs[i];
            QString text = run.text;
            double advance = widths[i];
            // Only the widest run gives way (the code, when it is long).
            if (shrink > 0 && advance == *std::max_element(widths.begin(), widths.end())) {
                // x later moves on by this reduced advance, which keeps the runs after it within
                // the room.
                advance = std::max(0.0, advance - shrink);
                text = QFontMetricsF(run.font).elidedText(text, Qt::ElideRight, advance);
            }
            const QFontMetricsF metrics(run.font);
            painter.setFont(run.font);
            painter.setPen(run.colour);
            painter.drawText(QPointF(x, top + (height - metrics.height()) / 2 + metrics.ascent()), text);
            x += advance;
        }
        return top + height;
    }

    QrCodePainter qr_;
    QPixmap logo_;
    std::vector<Run> brand_, tagline_, codeLine_, daysLine_;
};

QPainterPath roundedFrame(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

// The parameters have been moved from, so the body reads code_ and link_. The poster's text is
// painted, not held in labels, so the accessible name spells it out for screen readers.
ReferralPoster::ReferralPoster(const AppLocalizations& texts, QString code, QString link, double days, QWidget* parent)
    : QWidget(parent), code_(std::move(code)), link_(std::move(link)) {
    setObjectName(QStringLiteral("referral-poster"));
    picture_ = new PosterPicture(texts, code_, link_, days, this);
    setAccessibleName(texts.referralCodeLabel() + u' ' + code_ + QStringLiteral(", ") + texts.posterBonusLead() + u' ' +
                      QString::number(static_cast<qint64>(std::trunc(days))) + u' ' + texts.posterDaysFree());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the border off, asks the picture for its height and adds the border back: 300 leaves 296
// for the picture. The cast holds because the constructor puts a PosterPicture in picture_.
int ReferralPoster::heightForWidth(int width) const {
    const double inner = std::max(0.0, width - 2 * kBorder);
    return qCeil(static_cast<PosterPicture*>(picture_)->heightFor(inner) + 2 * kBorder);
}

QSize ReferralPoster::sizeHint() const {
    const int w = qRound(ResponsiveMetrics::scaled(300));
    return {w, heightForWidth(w)};
}

// Leaves a ring of 2 for the frame, which the child would otherwise cover. The mask has a fixed
// size in the picture's own coordinates, so it is made anew on a resize; its radius of 14 runs
// parallel to the outer 16.
void ReferralPoster::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    picture_->setGeometry(inner);
    // Clipped to the frame's rounded shape.
    picture_->setMask(QRegion(roundedFrame(QRectF(QPointF(0, 0), QSizeF(inner.size())), kFrameRadius - kBorder)
                                  .toFillPolygon()
                                  .toPolygon()));
}

void ReferralPoster::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the border comes off each side to keep the whole
    // stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
    for (int i = 3; i >= 1; --i) {  // a soft teal shadow
        // From i = 3 down to 1 the pen widens from 2 to 6 while the opacity falls from 0.09 to
        // 0.03, so the overlapping strokes fade outwards.
        painter.setPen(QPen(faded(kTeal, 0.03 * i), 2.0 * (4 - i)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedFrame(frame, kFrameRadius));
    }
    QLinearGradient fill(frame.topLeft(), frame.bottomRight());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, faded(QColor(0x3B, 0xBF, 0xB2), 0.03));
    painter.setBrush(fill);
    painter.setPen(QPen(faded(kTeal, 0.2), kBorder));
    painter.drawPath(roundedFrame(frame, kFrameRadius));
}

// A left press is not passed to the base class, which would ignore it and let the parent take the
// release. The guarded pointer keeps the timer's callback from touching a poster deleted during
// the 500 ms.
void ReferralPoster::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QPointer<ReferralPoster> self(this);
    press_ = Timer::singleShot(kLongPressMs, [self] {
        if (self) savePosterToGallery(self, self->code_);
    });
}

// A release within the 500 ms stops the save before it starts.
void ReferralPoster::mouseReleaseEvent(QMouseEvent* event) {
    press_.cancel();
    QWidget::mouseReleaseEvent(event);
}

// Searches every level below `scope`; `scope` itself is not considered.
QWidget* ReferralPoster::findBoundary(QWidget* scope) {
    return scope ? scope->findChild<QWidget*>(kCaptureKey) : nullptr;
}

// A boundary of 296 by 400 gives an image of 888 by 1200; the device pixel ratio lets render go on
// working in widget units. The white fill must come first, as the mask leaves the rounded corners
// undrawn and a new QImage holds undefined pixels.
QByteArray ReferralPoster::capturePng(QWidget* boundary) {
    if (!boundary || boundary->size().isEmpty()) return {};
    QImage image(boundary->size() * kPixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Qt::white);
    boundary->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

}  // namespace nimbara
