#include "app/root/view/landing_branding.h"

#include "app/connection/home/pose_pictures.h"
#include "app/root/view/landing_check.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/motion/cubic_curves.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/painters/ring_backdrop_painter.h"
#include "app/shell/ui/painters/row_bands.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/icon_outlines.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/text_label.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <tuple>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {
const QColor kReadyGreen(0x35, 0xD3, 0x6F);
constexpr auto kHeroPose = NimbaraConnectionVisualState::connected;

QColor towardsGreen(const QColor& from, double t, double alpha) {
    return QColor::fromRgbF(from.redF() + (kReadyGreen.redF() - from.redF()) * t,
                            from.greenF() + (kReadyGreen.greenF() - from.greenF()) * t,
                            from.blueF() + (kReadyGreen.blueF() - from.blueF()) * t, alpha);
}

// A readiness badge `side` wide at readiness t (0 waiting, 1 ready). Waiting: a faint
// ring, no fill. Ready: a faint green fill and a green ring.
void paintBadge(QPainter& p, double side, const IconGlyph& glyph, const QColor& onSurface, double t) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
    const QColor muted = AppTheme::withOpacity(onSurface, 0.42);
    p.setPen(QPen(t > 0 ? towardsGreen(muted, t, 0.25 + 0.6 * t) : AppTheme::withOpacity(onSurface, 0.18), 1.5));
    p.setBrush(AppTheme::withOpacity(kReadyGreen, 0.16 * t));
    p.drawEllipse(circle);
    const QColor icon = t >= 1 ? kReadyGreen : (t <= 0 ? muted : towardsGreen(muted, t, 1.0));
    glyph.paint(p, circle, side * 0.42, icon);
}

void paintPanel(QPainter& p, const QSizeF& size, const QColor& onSurface, const QColor& surface, bool dark,
                double radius) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::withOpacity(onSurface, dark ? 0.10 : 0.07), 1));
    p.setBrush(AppTheme::withOpacity(surface, dark ? 0.42 : 0.62));
    p.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The logo with corners of 13 at 56 by 56.
void paintLogo(QPainter& p, const QSizeF& size, const QImage& logo) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 13, 13);
    p.setClipPath(clip);
    p.drawImage(QRectF(QPointF(0, 0), size), logo);
}

// A drawing made ahead of the first paint, with what it shows, so that the paint can
// tell whether it still holds.
template <typename Key>
struct Drawn {
    Key key;
    QImage image;
};

// Into a transparent image at the device pixel ratio; runs on any thread.
template <typename Paint>
QImage drawnImage(const QSize& size, double ratio, Paint paint) {
    QImage image(size * int(ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    return image;
}

// The drawing laid over what is below, pixel for pixel.
void paintDrawn(QPainter& p, const QImage& image) {
    drawImageInRowBands(p, QRectF(QPointF(0, 0), image.deviceIndependentSize()), image);
}
}  // namespace

// One readiness check: a 42 by 42 circle with the check's icon, green when ready.
class LandingBranding::CheckBadge : public QWidget {
public:
    CheckBadge(const LandingCheck& check, QWidget* parent) : QWidget(parent), check_(check) {
        setObjectName(QStringLiteral("landing-check-") + check.id);
        readyness_ = new ViewAnimation(kBadgeAnimationMs, this);
        readyness_->setCurve(Curves::easeOut());
        connect(readyness_, &ViewAnimation::valueChanged, this, [this] { update(); });
        setAccessibleDescription(QStringLiteral("waiting"));
    }
    void setReady(bool ready) {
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

    // What the badge shows now: its size, the screen's pixel ratio, its readiness and
    // the theme's text colour.
    using Key = std::tuple<int, double, double, QRgb>;
    Key keyAt(int width) const {
        return {width, devicePixelRatioF(), readiness(), AppTheme::of(this).onSurface.rgba()};
    }
    double readiness() const { return readyness_->value(); }
    // The first paint's drawing can be made ahead only from the glyph's outline.
    bool drawableAhead() const { return IconOutlines::find(check_.icon.style, check_.icon.codePoint) != nullptr; }
    const IconGlyph& glyph() const { return check_.icon; }
    void setDrawn(Drawn<Key> drawn) { drawn_ = std::move(drawn); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const std::optional<Drawn<Key>> drawn = std::exchange(drawn_, std::nullopt);
        if (drawn && drawn->key == keyAt(width())) return paintDrawn(p, drawn->image);
        paintBadge(p, std::min(width(), height()), check_.icon, AppTheme::of(this).onSurface, readiness());
    }

private:
    LandingCheck check_;
    ViewAnimation* readyness_;
    bool ready_ = false;
    std::optional<Drawn<Key>> drawn_;
};

// The translucent panel holding the badges in a centred wrapping row (gaps of 12
// across and 10 down).
class LandingBranding::CheckPanel : public QWidget {
public:
    explicit CheckPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("landing-icon-status"));
        for (const LandingCheck& check : LandingCheck::all()) badges_.push_back(new CheckBadge(check, this));
        // As wide as its badges need, narrower when the column is.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    CheckBadge* badge(const QString& id) const {
        for (CheckBadge* b : badges_)
            if (b->objectName() == QStringLiteral("landing-check-") + id) return b;
        return nullptr;
    }
    const std::vector<CheckBadge*>& badges() const { return badges_; }

    QSize sizeHint() const override {
        const QSize b = badges_.front()->sizeHint();
        const int n = int(badges_.size());
        return {padding() * 2 + n * b.width() + (n - 1) * gapX(), heightForWidth(INT_MAX)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QSize b = badges_.front()->sizeHint();
        const int perRow = perRowFor(width);
        const int rows = int((badges_.size() + std::size_t(perRow) - 1) / std::size_t(perRow));
        return padding() * 2 + rows * b.height() + (rows - 1) * gapY();
    }

    // What the panel shows at `size`: the size, the pixel ratio, the theme's colours
    // and the corner radius.
    using Key = std::tuple<QSize, double, QRgb, QRgb, bool, double>;
    Key keyAt(const QSize& size) const {
        const AppTheme& theme = AppTheme::of(this);
        return {size, devicePixelRatioF(), theme.onSurface.rgba(), theme.surface.rgba(), theme.isDark(), RM::scaled(22)};
    }
    void setDrawn(Drawn<Key> drawn) { drawn_ = std::move(drawn); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const std::optional<Drawn<Key>> drawn = std::exchange(drawn_, std::nullopt);
        if (drawn && drawn->key == keyAt(size())) return paintDrawn(p, drawn->image);
        const AppTheme& theme = AppTheme::of(this);
        paintPanel(p, QSizeF(size()), theme.onSurface, theme.surface, theme.isDark(), RM::scaled(22));
    }

private:
    int padding() const { return int(std::lround(RM::scaled(14))); }
    int gapX() const { return int(std::lround(RM::scaled(12))); }
    int gapY() const { return int(std::lround(RM::scaled(10))); }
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
            const int inRow = std::min(perRow, int(badges_.size()) - row * perRow);
            const int rowWidth = inRow * b.width() + (inRow - 1) * gapX();
            const int left = (width() - rowWidth) / 2;
            int col = int(i) % perRow;
            if (rtl) col = inRow - 1 - col;
            badges_[i]->setGeometry(left + col * (b.width() + gapX()), padding() + row * (b.height() + gapY()),
                                    b.width(), b.height());
        }
    }

    std::vector<CheckBadge*> badges_;
    std::optional<Drawn<Key>> drawn_;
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
        if (source_.isNull() || sourceWidth_ != decodeWidth) {
            source_ = PosePictures::image(kHeroPose, decodeWidth);
            sourceWidth_ = decodeWidth;
        }
        if (source_.isNull()) return;
        QSizeF size = source_.size();
        size.scale(side, side, Qt::KeepAspectRatio);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // In bands of rows: the whole picture at once would start Qt's painting threads.
        drawImageInRowBands(p, QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                            source_);
    }

private:
    QImage source_;
    int sourceWidth_ = 0;
};

// The logo at 56 by 56 with corners of 13.
class LandingBranding::LogoView : public QWidget {
public:
    explicit LogoView(QWidget* parent) : QWidget(parent), logo_(BrandAssets::logo(112).toImage()) {
        setObjectName(QStringLiteral("landing-logo"));
        setFixedSize(56, 56);
    }
    using Key = double;  // the pixel ratio
    Key key() const { return devicePixelRatioF(); }
    const QImage& logo() const { return logo_; }
    void setDrawn(Drawn<Key> drawn) { drawn_ = std::move(drawn); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (logo_.isNull()) return;
        QPainter p(this);
        const std::optional<Drawn<Key>> drawn = std::exchange(drawn_, std::nullopt);
        if (drawn && drawn->key == key()) return paintDrawn(p, drawn->image);
        paintLogo(p, QSizeF(size()), logo_);
    }

private:
    QImage logo_;
    std::optional<Drawn<Key>> drawn_;
};

// The first paint's badges, panel and logo, drawn on another thread while the main
// thread lays out the text: the fonts' first use is the longest stretch before the
// first frame, and drawing these took a third of the paint after it.
struct LandingBranding::Ahead {
    struct Images {
        std::vector<QImage> badges;
        QImage panel;
        QImage logo;
    };
    std::vector<CheckBadge::Key> badgeKeys;
    CheckPanel::Key panelKey;
    LogoView::Key logoKey = 0;
    std::future<Images> images;
};

LandingBranding::LandingBranding(QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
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
    outer->addStretch(1);
    auto* centreRow = new QHBoxLayout;
    centreRow->addStretch(1);
    auto* bounded = new QWidget;
    bounded->setMaximumWidth(kMaxContentWidth);
    bounded->setLayout(heroAndColumn_);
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

LandingBranding::~LandingBranding() = default;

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

void LandingBranding::setCheckLabels(const std::vector<std::pair<QString, QString>>& labels) {
    for (const auto& [id, label] : labels)
        if (QWidget* b = badge(id)) b->setAccessibleName(label), b->setToolTip(label);
}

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
        startDrawingAhead();
        scroll_->setWidget(content_);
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
    // Painted before its children: they find their drawings in time.
    handOutAhead();
}

void LandingBranding::startDrawingAhead() {
    const double ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio)) return;  // drawings in whole device pixels only
    const std::vector<CheckBadge*>& badges = panel_->badges();
    if (!std::all_of(badges.begin(), badges.end(), [](const CheckBadge* b) { return b->drawableAhead(); })) return;
    const AppTheme& theme = AppTheme::of(this);
    auto ahead = std::make_unique<Ahead>();
    struct BadgeLook {
        QSize size;
        IconGlyph glyph;
        double t;
    };
    std::vector<BadgeLook> looks;
    for (const CheckBadge* b : badges) {
        const QSize size = b->sizeHint();
        ahead->badgeKeys.push_back(b->keyAt(size.width()));
        looks.push_back({size, b->glyph(), b->readiness()});
    }
    const QSize panelSize = panel_->sizeHint();
    ahead->panelKey = panel_->keyAt(panelSize);
    ahead->logoKey = ratio;
    const QColor onSurface = theme.onSurface;
    const QColor surface = theme.surface;
    const bool dark = theme.isDark();
    const double radius = RM::scaled(22);
    // On a thread of Qt's pool: painting there, Qt hands no part of a drawing to other
    // threads (started for the purpose). The task holds no reference to the view.
    auto task = std::make_shared<std::packaged_task<Ahead::Images()>>([=, logo = logo_->logo()] {
        Ahead::Images images;
        for (const BadgeLook& look : looks)
            images.badges.push_back(drawnImage(look.size, ratio, [&](QPainter& p) {
                paintBadge(p, std::min(look.size.width(), look.size.height()), look.glyph, onSurface, look.t);
            }));
        images.panel = drawnImage(panelSize, ratio, [&](QPainter& p) {
            paintPanel(p, QSizeF(panelSize), onSurface, surface, dark, radius);
        });
        if (!logo.isNull())
            images.logo = drawnImage(QSize(56, 56), ratio, [&](QPainter& p) { paintLogo(p, QSizeF(56, 56), logo); });
        return images;
    });
    ahead->images = task->get_future();
    QThreadPool::globalInstance()->start([task] { (*task)(); });
    ahead_ = std::move(ahead);
}

void LandingBranding::handOutAhead() {
    if (!ahead_) return;
    const std::unique_ptr<Ahead> ahead = std::move(ahead_);
    Ahead::Images images = ahead->images.get();
    const std::vector<CheckBadge*>& badges = panel_->badges();
    for (std::size_t i = 0; i < badges.size() && i < images.badges.size(); ++i)
        badges[i]->setDrawn({ahead->badgeKeys[i], std::move(images.badges[i])});
    panel_->setDrawn({ahead->panelKey, std::move(images.panel)});
    if (!images.logo.isNull()) logo_->setDrawn({ahead->logoKey, std::move(images.logo)});
}

void LandingBranding::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    title_->setColor(theme.onSurface);
    subtitle_->setColor(AppTheme::withOpacity(theme.onSurface, 0.72));
    subtitle_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, 14));
    version_->setColor(AppTheme::withOpacity(theme.onSurface, 0.55));
    version_->setFont(theme.font(AppTheme::TextStyle::labelMedium, 11));
    panel_->update();
}

void LandingBranding::relayout() {
    const int available = std::min(width(), kMaxContentWidth + 48);
    wide_ = width() >= kWideMinWidth;
    title_->setFont(AppTheme::of(this).font(AppTheme::TextStyle::headlineSmall, wide_ ? 34 : 26, QFont::Bold));
    heroAndColumn_->setDirection(wide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    heroAndColumn_->setSpacing(wide_ ? 40 : 20);
    // Side by side only with a hero image to stand beside.
    const bool sideBySide = wide_ && hasHero_;
    const Qt::Alignment textAlign = sideBySide ? Qt::AlignLeft : Qt::AlignHCenter;
    title_->setAlignment(textAlign);
    subtitle_->setAlignment(textAlign);
    version_->setAlignment(textAlign);
    if (auto* column = qobject_cast<QBoxLayout*>(logo_->parentWidget()->layout())) {
        column->setAlignment(logo_, textAlign);
        column->setAlignment(panel_, textAlign);
    }
    const double side = std::min({double(available - 48), height() * (wide_ ? 0.68 : 0.38), 360.0});
    const int heroSide = std::max(0, int(std::floor(side)));
    hero_->setFixedSize(heroSide, heroSide);
    heroAndColumn_->setAlignment(hero_, Qt::AlignCenter);
    panel_->updateGeometry();
}

}  // namespace nimbara
