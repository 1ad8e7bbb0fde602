/*
 * Frames a page with a top bar in wide windows and a bottom bar in narrow ones, both offering the
 * same three destinations. The router's path is the only source of the selection: a click goes
 * through select to the router, and its locationChanged signal brings relayout, which checks the
 * matching buttons and picks the visible bar. Texts take a separate path, retext, run at
 * construction and on a language change. Both bars exist all the time and are kept in step, so
 * crossing the width limit only switches their visibility.
 */
#include "app/root/view/navigation_shell.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/root/view/app_router.h"
#include "app/shell/ui/brand/brand_assets.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/elided_label.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

namespace {

// The indexes follow the order of destinations(). Index 0 and values outside the table share the
// dashboard label, as indexForPath also falls back to 0.
QString labelFor(int index, const AppLocalizations* c) {
    switch (index) {
        case 1: return c ? c->navShop() : QStringLiteral("Shop");
        case 2: return c ? c->navProfile() : QStringLiteral("Profile");
        default: return c ? c->navDashboard() : QStringLiteral("Dashboard");
    }
}

constexpr IconGlyph kPowerIcon{IconStyle::solid, 0xF011};
constexpr IconGlyph kBagIcon{IconStyle::solid, 0xF290};
constexpr IconGlyph kPersonIcon{IconStyle::regular, 0xF007};

// The logo at 38 by 38 with 9-point corners, decoded at 1024 by 1024.
class LogoView : public QWidget {
public:
    explicit LogoView(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(38, 38);
        setObjectName(QStringLiteral("shell-logo"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Decoded at 1024, kept at the size it is shown.
        const QSize shown = size() * devicePixelRatioF();
        // The size is in device pixels: at a ratio of 2 the 38-point logo is kept as 76 by 76. The
        // pixmap is fetched again only when that size changes, such as on a move to another
        // screen, or while it is still null.
        if (logo_.size() != shown) logo_ = BrandAssets::logoShownAt(1024, shown);
        if (logo_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 9, 9);
        // The clip must be set before the pixmap is drawn, as it affects only later drawing; it is
        // what rounds the corners.
        p.setClipPath(clip);
        p.drawPixmap(rect(), logo_);
    }

private:
    QPixmap logo_;
};

}  // namespace

// The position in this table is the destination's index everywhere else. A change of order or
// length must be carried into labelFor, indexForPath, the range checks in select and
// destinationButton, and the button arrays and loops of both bars.
const std::array<NavigationShell::Destination, 3>& NavigationShell::destinations() {
    static const std::array<Destination, 3> kDestinations{{
        {QStringLiteral("/dashboard"), kPowerIcon},
        {QStringLiteral("/shop"), kBagIcon},
        {QStringLiteral("/profile"), kPersonIcon},
    }};
    return kDestinations;
}

// Matches by prefix, so a deeper path such as "/shop/item" keeps Shop selected. Paths that match
// neither prefix select the dashboard.
int NavigationShell::indexForPath(const QString& path) {
    if (path.startsWith(QStringLiteral("/shop"))) return 1;
    if (path.startsWith(QStringLiteral("/profile"))) return 2;
    return 0;
}

// One destination of the top bar: icon, gap, label, on a pill when selected.
class NavigationShell::DestinationButton : public QAbstractButton {
public:
    DestinationButton(NavigationShell* shell, int index) : shell_(shell), index_(index) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("shell-destination-%1").arg(index));
        connect(this, &QAbstractButton::clicked, this, [this] {
            // A checkable button has already toggled itself when clicked arrives. Putting back the
            // state that fits the current route keeps a click on the selected destination from
            // clearing it, and leaves a new selection to relayout once the router has moved.
            setChecked(shell_->currentIndex() == index_);
            shell_->select(index_);
        });
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(labelFont());
        // Padding, icon, gap, text, padding: a label 50 wide asks for 17 + 18 + 8 + 50 + 17 = 110.
        // The height is at least 12 + 18 + 12 = 42, and more when the font is taller than the
        // icon. paintEvent uses the same horizontal numbers, so change them together.
        const double w = 17 + 18 + 8 + fm.horizontalAdvance(text()) + 17;
        const double h = 12 + std::max(18.0, fm.height()) + 12;
        return QSizeF(w, h).toSize();
    }
    // Leaves out the gap and the label, so a crowded bar can squeeze the button down to its icon;
    // paintEvent then shrinks the text.
    QSize minimumSizeHint() const override { return QSize(17 + 18 + 17, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        const bool selected = isChecked();
        const QColor fg = selected ? theme.primary : theme.onSurfaceVariant;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withOpacity(theme.primary, 0.10));
            // Half the height is the largest radius that still gives a clean pill; a box 42 high
            // gets 21, and 28 applies from a height of 56.
            const double radius = std::min(28.0, box.height() / 2);
            p.drawRoundedRect(box, radius, radius);
        }
        const QRectF iconBox(17, (box.height() - 18) / 2, 18, 18);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QRectF iconRect = iconBox;
        // Mirrors the icon by hand for right-to-left layouts, keeping the same 17 of padding at
        // the right edge.
        if (rtl) iconRect.moveRight(box.width() - 17);
        destinations()[std::size_t(index_)].icon.paint(p, iconRect, 18, fg);
        QFont font = labelFont();
        const double available = box.width() - 17 - 18 - 8 - 17;
        QFontMetricsF fm(font);
        // One line, scaled down to fit.
        const double natural = fm.horizontalAdvance(text());
        // Text that is too wide is scaled by the ratio of the widths: 60 wanted with 45 available
        // turns 12 px into 9. The result is cut to whole pixels and stops at 6. The test for a
        // positive width skips the scaling when there is no room at all.
        if (natural > available && available > 0) {
            font.setPixelSize(std::max(6, int(font.pixelSize() * available / natural)));
            fm = QFontMetricsF(font);
        }
        p.setFont(font);
        p.setPen(fg);
        QRectF textRect(17 + 18 + 8, 0, std::max(0.0, available), box.height());
        if (rtl) textRect.moveRight(box.width() - 17 - 18 - 8);
        // The rect is placed for the direction already; the painter mirrors a logical side.
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, text());
    }

private:
    // Shared by sizeHint and paintEvent, so the width that is asked for is measured with the font
    // that is drawn.
    QFont labelFont() const { return AppTheme::of(this).font(AppTheme::TextStyle::labelMedium, 12, 600); }

    NavigationShell* shell_;
    int index_;
};

class NavigationShell::TopBar : public QWidget {
public:
    explicit TopBar(NavigationShell* shell) : QWidget(shell) {
        setObjectName(QStringLiteral("shell-top-bar"));
        setFixedHeight(kTopBarHeight);
        auto* row = new QHBoxLayout(this);
        // The bottom margin of 1 keeps the row's widgets off the line that paintEvent draws along
        // the lower edge.
        row->setContentsMargins(24, 0, 24, 1);
        row->setSpacing(0);
        row->addWidget(new LogoView(this));
        row->addSpacing(12);
        brand_ = new ElidedLabel(QString(), this);
        brand_->setObjectName(QStringLiteral("shell-brand"));
        row->addWidget(brand_);
        row->addStretch(1);
        for (int i = 0; i < 3; ++i) {
            row->addSpacing(5);
            // Created without a parent; adding it to the row, which is already installed on this
            // bar, makes the bar its owner.
            buttons_[std::size_t(i)] = new DestinationButton(shell, i);
            row->addWidget(buttons_[std::size_t(i)]);
        }
    }
    ElidedLabel* brand() const { return brand_; }
    DestinationButton* button(int i) const { return buttons_[std::size_t(i)]; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.fillRect(rect(), theme.surface);
        // Drawn after the background fill, which would otherwise cover it.
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::withOpacity(theme.outline, 0.35));
    }

private:
    ElidedLabel* brand_;
    std::array<DestinationButton*, 3> buttons_{};
};

// One destination of the bottom bar: icon over label; the selected one has its
// icon on an indicator pill.
class NavigationShell::BottomItem : public QAbstractButton {
public:
    BottomItem(NavigationShell* shell, int index) : shell_(shell), index_(index) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("shell-bottom-destination-%1").arg(index));
        // Together with the equal stretch given in BottomBar, this lets the three items share the
        // whole width evenly and makes the full height clickable.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(this, &QAbstractButton::clicked, this, [this] {
            setChecked(shell_->currentIndex() == index_);
            shell_->select(index_);
        });
    }

    QSize sizeHint() const override { return {96, kBottomBarHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        const bool selected = isChecked();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double cx = width() / 2.0;
        // The pill is centred and has a fixed size: in an item 120 wide it runs from 28 to 92
        // across and from 10 to 40 down. The icon is painted within the same rectangle, selected
        // or not, so it doesn't move when the selection changes. The label starts 4 below it, at
        // 44.
        const QRectF pill(cx - 32, 10, 64, 30);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::withOpacity(AppTheme::blend(theme.surface, theme.primary, 0.22), 0.60));
            p.drawRoundedRect(pill, 15, 15);
        }
        const QColor fg = selected ? theme.onSurface : theme.onSurfaceVariant;
        destinations()[std::size_t(index_)].icon.paint(p, pill, 20, fg);
        p.setFont(theme.font(AppTheme::TextStyle::labelMedium, 12, selected ? 700 : 500));
        p.setPen(fg);
        p.drawText(QRectF(0, pill.bottom() + 4, width(), 18), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    NavigationShell* shell_;
    int index_;
};

class NavigationShell::BottomBar : public QWidget {
public:
    explicit BottomBar(NavigationShell* shell) : QWidget(shell) {
        setObjectName(QStringLiteral("shell-bottom-bar"));
        setFixedHeight(kBottomBarHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (int i = 0; i < 3; ++i) {
            items_[std::size_t(i)] = new BottomItem(shell, i);
            row->addWidget(items_[std::size_t(i)], 1);
        }
    }
    BottomItem* item(int i) const { return items_[std::size_t(i)]; }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.fillRect(rect(), AppTheme::blend(theme.surface, theme.primary, 0.03));
        p.fillRect(QRect(0, 0, width(), 1), AppTheme::withOpacity(theme.outline, 0.25));
    }

private:
    std::array<BottomItem*, 3> items_{};
};

// The bars are made first because setPage, retext and relayout all reach into them. They receive
// the shell while it is still being constructed, which works because their buttons just store the
// pointer until a click. The layout must also exist before setPage, which fetches it through
// layout().
NavigationShell::NavigationShell(QWidget* page, AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(&router), topBar_(new TopBar(this)), bottomBar_(new BottomBar(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar_);
    column->addWidget(bottomBar_);
    setPage(page);
    connect(router_, &AppRouter::locationChanged, this, [this] { relayout(); });
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { retext(); });
    retext();
    relayout();
}

void NavigationShell::setPage(QWidget* page) {
    // The cast relies on the constructor having installed a QVBoxLayout; another layout type there
    // would break it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (page_ && page_ != page) {
        column->removeWidget(page_);
        page_->hide();
        // The shell disposes of a page it replaces, so callers must not reuse it. Deletion waits
        // for the event loop, which lets a page whose own handler caused the switch finish that
        // handler. Passing the current page again skips this block and keeps it alive.
        page_->deleteLater();
    }
    page_ = page;
    if (page) {
        // Index 1 lies between the top bar at 0 and the bottom bar. The stretch of 1 gives the
        // page the height left over by the bars, which are fixed.
        column->insertWidget(1, page, 1);
        page->show();
    }
    relayout();
}

bool NavigationShell::isWide() const {
    // The window's width decides, not the shell's own, so a shell that fills only part of its
    // window still follows the window. A shell that is itself the window uses its own width.
    const QWidget* w = window();
    const int width = w && w != this ? w->width() : this->width();
    return width >= kWideMinWidth;
}

int NavigationShell::currentIndex() const { return indexForPath(router_->currentPath()); }

QWidget* NavigationShell::topBar() const { return topBar_; }
QWidget* NavigationShell::bottomBar() const { return bottomBar_; }

QWidget* NavigationShell::destinationButton(int index, bool wide) const {
    if (index < 0 || index > 2) return nullptr;
    return wide ? static_cast<QWidget*>(topBar_->button(index)) : static_cast<QWidget*>(bottomBar_->item(index));
}

void NavigationShell::select(int index) {
    // Choosing the destination already shown does nothing, so there is no tap feedback and a
    // deeper path such as "/shop/item" is not reset to "/shop".
    if (index < 0 || index > 2 || index == currentIndex()) return;
    ViewHaptics::playTap();
    router_->go(destinations()[std::size_t(index)].path);
}

bool NavigationShell::event(QEvent* e) {
    if (isRestyleEvent(e)) update();
    return QWidget::event(e);
}

void NavigationShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void NavigationShell::relayout() {
    const bool wide = isWide();
    topBar_->setVisible(wide);
    bottomBar_->setVisible(!wide);
    // The selection is written to both bars, including the hidden one, so it is already right when
    // a resize brings that bar into view. The painted highlight says nothing to a screen reader,
    // which is why the state is also set as the accessible description.
    const int current = currentIndex();
    for (int i = 0; i < 3; ++i) {
        auto* top = topBar_->button(i);
        auto* bottom = bottomBar_->item(i);
        top->setChecked(i == current);
        bottom->setChecked(i == current);
        top->setAccessibleDescription(i == current ? QStringLiteral("selected") : QString());
        bottom->setAccessibleDescription(i == current ? QStringLiteral("selected") : QString());
        top->update();
        bottom->update();
    }
}

void NavigationShell::retext() {
    const auto catalogue = AppLocalizations::of(this);
    topBar_->brand()->setText(catalogue ? catalogue->appTitle() : QStringLiteral("Nimbara"));
    topBar_->brand()->setFont(AppTheme::of(this).font(AppTheme::TextStyle::titleMedium, 17, QFont::Bold));
    for (int i = 0; i < 3; ++i) {
        const QString label = labelFor(i, catalogue.get());
        topBar_->button(i)->setText(label);
        topBar_->button(i)->setAccessibleName(label);
        bottomBar_->item(i)->setText(label);
        bottomBar_->item(i)->setAccessibleName(label);
        // A top button's size hint depends on its label, so the row has to measure it again; a
        // bottom item's hint is fixed.
        topBar_->button(i)->updateGeometry();
    }
}

}  // namespace nimbara
