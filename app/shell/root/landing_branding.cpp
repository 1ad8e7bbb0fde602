/*
 * Paints the landing view: a ring backdrop and, in a scroll area over it, the hero picture and a
 * column of logo, titles, readiness badges and version. Callers push in the texts and the set of
 * ready check ids, and the badges animate themselves from there. restyle() sets the colours and
 * the fonts that don't depend on width; relayout() sets direction, alignment, hero size and the
 * title's font, at construction, after a resize and on a restyle event. The content joins the
 * scroll area at the first resize, once relayout() has chosen the title's font for the real width.
 */
#include "app/shell/root/landing_branding.h"

#include "app/connection/home/pose_pictures.h"
#include "app/shell/root/landing_check.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/painters/ring_backdrop_painter.h"
#include "app/shell/ui/painters/row_bands.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/text_label.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {
const QColor kReadyGreen(0x35, 0xD3, 0x6F);
// Availability, decode width and the picture itself are all asked for with this one pose, so that
// they agree.
constexpr auto kHeroPose = NimbaraConnectionVisualState::connected;
}  // namespace

// One readiness check: a 42 by 42 circle with the check's icon, green when ready.
class LandingBranding::CheckBadge : public QWidget {
public:
    CheckBadge(const LandingCheck& check, QWidget* parent) : QWidget(parent), check_(check) {
        // The object name carries the check's id: CheckPanel::badge() matches against it and
        // setReadyChecks() cuts the prefix off again, so the three places must use the same
        // prefix.
        setObjectName(QStringLiteral("landing-check-") + check.id);
        readyness_ = new ViewAnimation(kBadgeAnimationMs, this);
        readyness_->setCurve(Curves::easeOut());
        connect(readyness_, &ViewAnimation::valueChanged, this, [this] { update(); });
        setAccessibleDescription(QStringLiteral("waiting"));
    }
    void setReady(bool ready) {
        // An unchanged state returns early, so setReadyChecks() can pass the same set again
        // without restarting an animation. On a change the accessible description switches at
        // once, while the colours follow over the animation's time.
        if (ready == ready_) return;
        ready_ = ready;
        setAccessibleDescription(ready ? QStringLiteral("ready") : QStringLiteral("waiting"));
        readyness_->animateTo(ready ? 1 : 0);
    }
    bool isReady() const { return ready_; }
    QSize sizeHint() const override {
        const int side = int(std::lround(RM::scaled(42)));
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        const double t = readyness_->value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double side = std::min(width(), height());
        // The pen is 1.5 wide and centred on the outline, so 0.75 of it falls outside the circle;
        // the inset of 1 keeps that part inside the widget.
        const QRectF circle = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
        const QColor muted = AppTheme::withOpacity(theme.onSurface, 0.42);
        // Waiting: a faint ring, no fill. Ready: a faint green fill and a green ring.
        QColor fill = AppTheme::withOpacity(kReadyGreen, 0.16 * t);
        // Each channel is mixed linearly by t, from muted at 0 to green at 1, and the opacity
        // grows with it: at t = 0.5 it is 0.25 + 0.6 * 0.5 = 0.55, at t = 1 it is 0.85.
        QColor ring = t > 0 ? QColor::fromRgbF(muted.redF() + (kReadyGreen.redF() - muted.redF()) * t,
                                               muted.greenF() + (kReadyGreen.greenF() - muted.greenF()) * t,
                                               muted.blueF() + (kReadyGreen.blueF() - muted.blueF()) * t,
                                               0.25 + 0.6 * t)
                            : AppTheme::withOpacity(theme.onSurface, 0.18);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(fill);
        p.drawEllipse(circle);
        const QColor icon = t >= 1 ? kReadyGreen : (t <= 0 ? muted : QColor::fromRgbF(
            muted.redF() + (kReadyGreen.redF() - muted.redF()) * t, muted.greenF() + (kReadyGreen.greenF() - muted.greenF()) * t,
            muted.blueF() + (kReadyGreen.blueF() - muted.blueF()) * t, 1.0));
        check_.icon.paint(p, circle, side * 0.42, icon);
    }

private:
    LandingCheck check_;
    ViewAnimation* readyness_;
    bool ready_ = false;
};

// The translucent panel holding the badges in a centred wrapping row (gaps of 12
// across and 10 down).
class LandingBranding::CheckPanel : public QWidget {
public:
    explicit CheckPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("landing-icon-status"));
        // The badges keep the order of LandingCheck::all() and belong to the panel as its
        // children. The size methods below read badges_.front(), so the list must hold at least
        // one check.
        for (const LandingCheck& check : LandingCheck::all()) badges_.push_back(new CheckBadge(check, this));
        // As wide as its badges need, narrower when the column is.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // Null for an id without a badge; setCheckLabels() relies on that to skip it.
    CheckBadge* badge(const QString& id) const {
        for (CheckBadge* b : badges_)
            if (b->objectName() == QStringLiteral("landing-check-") + id) return b;
        return nullptr;
    }
    const std::vector<CheckBadge*>& badges() const { return badges_; }

    QSize sizeHint() const override {
        const QSize b = badges_.front()->sizeHint();
        const int n = int(badges_.size());
        // The width is that of all badges side by side. At a width of INT_MAX they fit in one row,
        // so the height is the one-row height that goes with it. perRowFor() takes the padding off
        // before it adds the gap, which keeps that sum within int.
        return {padding() * 2 + n * b.width() + (n - 1) * gapX(), heightForWidth(INT_MAX)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QSize b = badges_.front()->sizeHint();
        const int perRow = perRowFor(width);
        // Division rounded up: 5 badges at 3 per row give (5 + 3 - 1) / 3 = 2 rows, at scale 1 a
        // height of 28 + 2 * 42 + 10 = 122.
        const int rows = int((badges_.size() + std::size_t(perRow) - 1) / std::size_t(perRow));
        return padding() * 2 + rows * b.height() + (rows - 1) * gapY();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::withOpacity(theme.onSurface, theme.isDark() ? 0.10 : 0.07), 1));
        p.setBrush(AppTheme::withOpacity(theme.surface, theme.isDark() ? 0.42 : 0.62));
        const double radius = RM::scaled(22);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    int padding() const { return int(std::lround(RM::scaled(14))); }
    int gapX() const { return int(std::lround(RM::scaled(12))); }
    int gapY() const { return int(std::lround(RM::scaled(10))); }
    // Adding one gap to the inner width lets every badge be counted with a gap of its own. At
    // scale 1 a width of 200 leaves 172 inside the padding, and (172 + 12) / (42 + 12) gives 3. A
    // panel too narrow for one badge still gets one per row, so the callers never divide by zero.
    int perRowFor(int width) const {
        const int w = badges_.front()->sizeHint().width();
        const int inner = std::max(w, width - padding() * 2);
        return std::clamp((inner + gapX()) / (w + gapX()), 1, int(badges_.size()));
    }
    void place() {
        const QSize b = badges_.front()->sizeHint();
        const int perRow = perRowFor(width());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (std::size_t i = 0; i < badges_.size(); ++i) {
            const int row = int(i) / perRow;
            // The last row may be shorter and is centred by itself. With 5 badges at 3 per row in
            // a width of 200, the second row holds 2, is 2 * 42 + 12 = 96 wide and starts at (200
            // - 96) / 2 = 52.
            const int inRow = std::min(perRow, int(badges_.size()) - row * perRow);
            const int rowWidth = inRow * b.width() + (inRow - 1) * gapX();
            const int left = (width() - rowWidth) / 2;
            int col = int(i) % perRow;
            // Mirrored within the row's own count, not within perRow, so a short last row stays
            // centred in right-to-left layouts too.
            if (rtl) col = inRow - 1 - col;
            badges_[i]->setGeometry(left + col * (b.width() + gapX()), padding() + row * (b.height() + gapY()),
                                    b.width(), b.height());
        }
    }

    std::vector<CheckBadge*> badges_;
};

// The hero picture, fitted to the view and centred. Drawn from the stored copy
// nearest above its size (bare pixels up to 384), scaled as it is painted: no scaled
// copy is kept beside it, and nothing is decoded for sizes that are never shown.
class LandingBranding::HeroView : public QWidget {
public:
    explicit HeroView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const int side = std::min(width(), height());
        if (side <= 0) return;
        const int decodeWidth = poseDecodeWidth(side, side, devicePixelRatioF(), kHeroPose);
        // The picture is kept between paints and fetched again when the wanted decode width
        // changes. A null result isn't remembered as final: the next paint asks again.
        if (source_.isNull() || sourceWidth_ != decodeWidth) {
            source_ = PosePictures::image(kHeroPose, decodeWidth);
            sourceWidth_ = decodeWidth;
        }
        if (source_.isNull()) return;
        QSizeF size = source_.size();
        // Fits the picture into the square without distortion: 384 by 512 in a side of 360 becomes
        // 270 by 360, and in a view of that size the target then starts 45 from the left.
        size.scale(side, side, Qt::KeepAspectRatio);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        // In bands of rows: the whole picture at once would start Qt's painting threads.
        forEachRowBand(p, target, [&](const QRectF& band) {
            // Each band draws the whole target through a clip rather than a slice of the source,
            // so the scaling is the same in all bands.
            p.setClipRect(band);
            p.drawImage(target, source_);
        });
    }

private:
    QImage source_;
    int sourceWidth_ = 0;
};

// The logo at 56 by 56 with corners of 13.
class LandingBranding::LogoView : public QWidget {
public:
    explicit LogoView(QWidget* parent) : QWidget(parent), logo_(BrandAssets::logo(112)) {
        setObjectName(QStringLiteral("landing-logo"));
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (logo_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 13, 13);
        // Outside the rounded clip nothing is drawn, so the backdrop shows at the corners.
        p.setClipPath(clip);
        p.drawPixmap(rect(), logo_);
    }

private:
    QPixmap logo_;
};

LandingBranding::LandingBranding(QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the titles wrap and the check panel breaks into
    // rows; with the horizontal bar off, scrolling is vertical.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The backdrop shows through: nothing in the scroll area paints a background.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("landing-content"));
    heroAndColumn_ = new QBoxLayout(QBoxLayout::LeftToRight);

    hero_ = new HeroView;
    hero_->setObjectName(QStringLiteral("landing-hero-image"));
    // Read once, here. relayout() uses it to decide whether the texts are aligned for standing
    // beside a picture.
    hasHero_ = PosePictures::available(kHeroPose);
    // Hidden when missing, never shown here: shown before it has a parent, it would
    // open a window of its own.
    if (!hasHero_) hero_->hide();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("landing-column"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);
    logo_ = new LogoView(column);
    title_ = new TextLabel;
    title_->setObjectName(QStringLiteral("landing-title"));
    title_->setWordWrap(true);
    subtitle_ = new TextLabel;
    subtitle_->setObjectName(QStringLiteral("landing-subtitle"));
    subtitle_->setWordWrap(true);
    panel_ = new CheckPanel(column);
    version_ = new TextLabel;
    version_->setObjectName(QStringLiteral("landing-version"));
    // Stays hidden until setVersionLabel() brings a label that isn't empty.
    version_->hide();
    columnLayout->addWidget(logo_);
    columnLayout->addWidget(title_);
    columnLayout->addWidget(subtitle_);
    columnLayout->addSpacing(12);  // 24 with the column's own spacing
    columnLayout->addWidget(panel_);
    columnLayout->addWidget(version_);

    heroAndColumn_->addWidget(hero_);
    heroAndColumn_->addWidget(column, 1);

    auto* outer = new QVBoxLayout(content_);
    outer->setContentsMargins(24, 24, 24, 24);
    // This stretch and the one at the end centre the content vertically while there is room to
    // spare, and shrink to nothing when it has to scroll.
    outer->addStretch(1);
    auto* centreRow = new QHBoxLayout;
    centreRow->addStretch(1);
    auto* bounded = new QWidget;
    bounded->setMaximumWidth(kMaxContentWidth);
    bounded->setLayout(heroAndColumn_);
    // With 100 against 1 on either side the bounded widget takes nearly all the width until it
    // reaches its maximum; the rest is then shared by the two sides, which keeps it centred.
    centreRow->addWidget(bounded, 100);
    centreRow->addStretch(1);
    outer->addLayout(centreRow);
    outer->addStretch(1);
    // The scroll area takes the content at the first resize: it measures the content
    // as it takes it, and a title measured before the width is known would load the
    // font of the other layout, which nothing shows.
    content_->setParent(scroll_->viewport());
    restyle();
    relayout();
}

QWidget* LandingBranding::heroImage() const { return hero_; }

QWidget* LandingBranding::badge(const QString& id) const { return panel_->badge(id); }

void LandingBranding::setTitles(const QString& title, const QString& subtitle) {
    title_->setPlainText(title);
    subtitle_->setPlainText(subtitle);
}

void LandingBranding::setVersionLabel(const QString& label) {
    version_->setPlainText(label);
    version_->setVisible(!label.isEmpty());
}

// Ids without a badge are skipped, and a badge that `labels` doesn't name keeps the label it has.
void LandingBranding::setCheckLabels(const std::vector<std::pair<QString, QString>>& labels) {
    for (const auto& [id, label] : labels)
        if (QWidget* b = badge(id)) b->setAccessibleName(label), b->setToolTip(label);
}

// `ready` is the complete set, not a change to it: a badge whose id is missing goes back to
// waiting.
void LandingBranding::setReadyChecks(const QSet<QString>& ready) {
    for (CheckBadge* b : panel_->badges())
        b->setReady(ready.contains(b->objectName().mid(QStringLiteral("landing-check-").size())));
}

bool LandingBranding::event(QEvent* e) {
    if (isRestyleEvent(e)) {
        restyle();
        relayout();
    }
    return QWidget::event(e);
}

void LandingBranding::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scroll_->setGeometry(rect());
    relayout();
    if (!scroll_->widget()) {
        scroll_->setWidget(content_);
        // setWidget() turns the content's background fill on, which would cover the backdrop, so
        // it has to be turned off after that call.
        content_->setAutoFillBackground(false);
    }
    // Settle the new sizes now: left to a posted request, they would be laid out
    // after the next paint, and everything painted again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void LandingBranding::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme.background);
    RingBackdropPainter(RingBackdropPainter::defaultAccent, theme.isDark()).paint(p, QSizeF(size()));
}

void LandingBranding::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    title_->setColor(theme.onSurface);
    subtitle_->setColor(AppTheme::withOpacity(theme.onSurface, 0.72));
    subtitle_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, 14));
    version_->setColor(AppTheme::withOpacity(theme.onSurface, 0.55));
    version_->setFont(theme.font(AppTheme::TextStyle::labelMedium, 11));
    // The panel and its badges look their colours up while painting, so a repaint is enough for
    // them.
    panel_->update();
}

void LandingBranding::relayout() {
    // The 48 here and below is the content's left and right margin of 24 each, so available - 48
    // is the width the hero can use.
    const int available = std::min(width(), kMaxContentWidth + 48);
    wide_ = width() >= kWideMinWidth;
    title_->setFont(AppTheme::of(this).font(AppTheme::TextStyle::headlineSmall, wide_ ? 34 : 26, QFont::Bold));
    heroAndColumn_->setDirection(wide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    heroAndColumn_->setSpacing(wide_ ? 40 : 20);
    // Side by side only with a hero image to stand beside.
    const bool sideBySide = wide_ && hasHero_;
    // A wide view without a hero keeps the row direction, but the hidden picture takes no room and
    // the texts are centred.
    const Qt::Alignment textAlign = sideBySide ? Qt::AlignLeft : Qt::AlignHCenter;
    title_->setAlignment(textAlign);
    subtitle_->setAlignment(textAlign);
    version_->setAlignment(textAlign);
    // The labels align their text themselves; the logo and the panel are narrower than the column
    // and have to be aligned by its layout, reached here through the logo's parent.
    if (auto* column = qobject_cast<QBoxLayout*>(logo_->parentWidget()->layout())) {
        column->setAlignment(logo_, textAlign);
        column->setAlignment(panel_, textAlign);
    }
    // The smallest of three limits. Stacked in a view 400 wide and 800 high, with kMaxContentWidth
    // not reached, they are 400 - 48 = 352, 800 * 0.38 = 304 and 360, so the side is 304.
    const double side = std::min({double(available - 48), height() * (wide_ ? 0.68 : 0.38), 360.0});
    // A view narrower than the margins gives a negative side; it becomes 0, at which HeroView
    // paints nothing.
    const int heroSide = std::max(0, int(std::floor(side)));
    hero_->setFixedSize(heroSide, heroSide);
    heroAndColumn_->setAlignment(hero_, Qt::AlignCenter);
    // The panel computes its size hints from the current scale, so the layout has to ask for them
    // again.
    panel_->updateGeometry();
}

}  // namespace nimbara
