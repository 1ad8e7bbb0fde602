/*
 * Builds the header row once from the values it is given: back button, title, then either a
 * spinner or a refresh button. It has no setters, so a change of title, theme or loading state
 * needs a new header; after construction it only redraws the arrow when the layout direction
 * changes. Presses go out through the two callbacks in Actions, either of which may be empty.
 */
#include "app/shell/ui/views/list_page_header.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/focus_ring.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/icon_text_button.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace nimbara {

namespace {

// Keeps the alpha, which a plain name() would drop: opaque red becomes "#ffff0000", a form Qt
// style sheets read as alpha first.
QString headerCss(const QColor& colour) { return colour.name(QColor::HexArgb); }

// The back arrow, with the kit's focus ring and Enter as a press.
class BackButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first, so the ring lies over the button, and its painter is
        // finished before another opens on the same widget.
        QToolButton::paintEvent(event);
        if (!FocusRing::shown(this)) return;
        QPainter p(this);
        FocusRing::paint(p, QRectF(rect()), 8, AppTheme::of(this));
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The base class sees the key only if it was not taken as a press, so one key can't act
        // twice.
        if (!FocusRing::pressOnEnter(this, event)) QToolButton::keyPressEvent(event);
    }
};

}  // namespace

ListPageHeader::ListPageHeader(const QString& name, const QString& title, const QString& refreshLabel, bool loading,
                               const AppTheme& theme, Actions actions, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* back = new BackButton(this);
    back_ = back;
    // Kept as a value, as the arrow may be drawn again after `theme` is out of reach. Both back_
    // and backColor_ must be set before drawBackArrow().
    backColor_ = theme.onSurface;
    back->setObjectName(name + QStringLiteral("-back"));
    back->setAutoRaise(true);
    if (const auto texts = AppLocalizations::of(parent)) back->setAccessibleName(texts->backButton());
    back->setIconSize(QSize(20, 20));
    drawBackArrow();
    back->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(headerCss(theme.onSurface)));
    connect(back, &QToolButton::clicked, this, [onBack = std::move(actions.back)] {
        ViewHaptics::playTap();
        if (onBack) onBack();
    });
    row->addWidget(back);
    auto* heading = new TextLabel(title, this);
    heading->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::Bold));
    row->addWidget(heading, 1);
    if (loading) {
        auto* spinner = new LoadingSpinner(18, std::nullopt, 2, this);
        spinner->setObjectName(name + QStringLiteral("-loading"));
        row->addWidget(spinner);
        // While loading there is no refresh button, so a second load can't be started from this
        // row.
        return;
    }
    auto* refresh = new IconTextButton(refreshLabel, this);
    refresh->setIcon(AppIcons::refreshIcon.icon(14, theme.primary));
    refresh->setObjectName(name + QStringLiteral("-refresh"));
    refresh->setFlat(true);
    refresh->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(headerCss(theme.primary)));
    connect(refresh, &QPushButton::clicked, this, [onRefresh = std::move(actions.refresh)] {
        if (onRefresh) onRefresh();
    });
    row->addWidget(refresh);
}

void ListPageHeader::drawBackArrow() {
    // The cast holds because back_ is set in the constructor alone, to a BackButton.
    static_cast<QToolButton*>(back_)->setIcon(AppIcons::backArrowIcon.icon(20, backColor_, layoutDirection()));
}

void ListPageHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is drawn for one direction, so it must be made again. A header built without a
    // parent may take on a right-to-left layout only when it is added to one.
    if (event->type() == QEvent::LayoutDirectionChange) drawBackArrow();
}

}  // namespace nimbara
