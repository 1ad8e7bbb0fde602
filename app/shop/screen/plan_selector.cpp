/*
 * Shows one plan in a panel where the user picks how many periods to buy. build() runs once from
 * the constructor and creates the fixed rows, the quantity controls and the totals; what depends
 * on the quantity or the accent colour is left blank there and filled in by refresh(). The step
 * buttons and the chips change the quantity through setQuantity(), which clamps it and calls
 * refresh(), so controls and totals follow one value, quantity_. The purchase button passes that
 * value to the callback and leaves the panel open.
 */
#include "app/shop/screen/plan_selector.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/views/info_row.h"
#include "app/shell/ui/views/section_card.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/plan_prices.h"
#include "app/shop/plans/product_helper.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbara {

using shopview::css;

PlanSelector::PlanSelector(Json plan, std::function<void(int)> onConfirm, QWidget* parent)
    : QWidget(parent), plan_(std::move(plan)), onConfirm_(std::move(onConfirm)) {
    setObjectName(QStringLiteral("plan-selector"));
    build();
}

double PlanSelector::unitCents(const Json& plan) {
    // A displayPrice of 0 is still a price: the test is whether the number is there, so a plan
    // with displayPrice 0 and price 999 costs 0.
    if (const auto shown = shopview::number(plan, "displayPrice")) return *shown;
    return shopview::number(plan, "price").value_or(0.0);
}

qint64 PlanSelector::unitDays(const Json& plan) {
    const double days = shopview::number(plan, "period").value_or(30.0);
    // Cuts first, then limits: 30.9 gives 30 and -5 gives 0. The upper bound of 1e9 keeps the cast
    // in range, and 12 periods of it, 1.2e10 days, still fit the 64-bit product in durationText().
    return qint64(std::clamp(std::trunc(days), 0.0, 1e9));
}

QColor PlanSelector::accentOf(const Json& plan, const QColor& fallback) {
    const auto colour = plan.is_object() ? plan.find("color") : plan.end();
    // The mask keeps the low 32 bits, so a colour stored as a signed number works too: -16777216
    // becomes 0xFF000000, opaque black. Alpha is the top byte, which makes a value without it
    // fully transparent. A missing, textual or fractional colour gives the fallback.
    if (plan.is_object() && colour != plan.end() && colour->is_number_integer())
        return QColor::fromRgba(QRgb(colour->get<qint64>() & 0xFFFFFFFF));
    return fallback;
}

QColor PlanSelector::accent() const { return accentOf(plan_, AppTheme::of(this).primary); }

void PlanSelector::setQuantity(int quantity) {
    // Values out of range are pulled in, not refused: 0 becomes 1 and 20 becomes 12.
    quantity_ = std::clamp(quantity, kMinQuantity, kMaxQuantity);
    refresh();
}

// Multiplies the cents before formatting, so 3 periods at 999 cents are formatted as 2997 and no
// rounded text is added up.
QString PlanSelector::amountText() const { return formatMoney(unitCents(plan_) * quantity_); }

QString PlanSelector::durationText() const {
    const auto texts = AppLocalizations::of(this);
    // unitDays() cuts before the multiplication, so a period of 30.9 days taken 3 times is
    // labelled as 90 days, not 92.
    return ProductHelper::getDurationLabel(*texts, double(unitDays(plan_) * quantity_));
}

bool PlanSelector::event(QEvent* event) {
    // The colours are written into style sheets and labels as fixed values, so a palette change
    // has to write them again.
    if (event->type() == QEvent::PaletteChange) refresh();
    return QWidget::event(event);
}

void PlanSelector::paintEvent(QPaintEvent*) {
    // The panel: the surface with its top corners rounded, and the drag handle.
    const AppTheme& theme = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const QRectF box(rect());
    constexpr double kCorner = 24;
    // Runs from the bottom left corner up and round to the bottom right. Only the top corners
    // curve, each with the corner point as control point, so the bottom edge stays square.
    panel.moveTo(box.left(), box.bottom());
    panel.lineTo(box.left(), box.top() + kCorner);
    panel.quadTo(box.topLeft(), QPointF(box.left() + kCorner, box.top()));
    panel.lineTo(box.right() - kCorner, box.top());
    panel.quadTo(box.topRight(), QPointF(box.right(), box.top() + kCorner));
    panel.lineTo(box.bottomRight());
    panel.closeSubpath();
    painter.fillPath(panel, theme.surface);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(theme.onSurfaceVariant, 0.4));
    // The handle is 40 wide and ends at y 12, inside the 24 that build() leaves free above the
    // header.
    painter.drawRoundedRect(QRectF(box.center().x() - 20, 8, 40, 4), 2, 2);
}

void PlanSelector::build() {
    const auto texts = AppLocalizations::of(this);
    const AppLocalizations& t = *texts;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = new TextLabel(QStringLiteral("\u25C6"), this);
    // Views added to accented_ get their colour in refresh(), so the list replaces a setColor()
    // call here.
    accented_ << icon;
    header->addWidget(icon);
    auto* name = new TextLabel(ProductHelper::getProductName(t, shopview::text(plan_, "name")), this);
    name->setObjectName(QStringLiteral("plan-selector-name"));
    name->setFont(AppTheme::of(this).font(AppTheme::TextStyle::titleLarge, 22, QFont::DemiBold));
    name->setWordWrap(true);
    header->addWidget(name, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("plan-selector-close"));
    close_->setText(QStringLiteral("\u2715"));
    close_->setAutoRaise(true);
    close_->setToolTip(t.closeButton());
    close_->setAccessibleName(t.closeButton());
    connect(close_, &QToolButton::clicked, this, [this] {
        if (ModalSheet* sheet = ModalSheet::of(this)) sheet->dismiss();
    });
    header->addWidget(close_);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* blocks = new QVBoxLayout(body);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(20);
    // These rows describe one period and do not follow the quantity, so refresh() leaves them
    // alone.
    QList<QWidget*> rows{new InfoRow(t.priceLabel(), formatDisplayPrice(plan_)),
                         new InfoRow(t.durationLabel(), ProductHelper::getDurationLabel(t, double(unitDays(plan_))))};
    if (hasDiscount(plan_))
        rows << new InfoRow(t.saveDiscount(), QString::number(discountPercent(plan_)) + QStringLiteral("%"));
    blocks->addWidget(new SectionCard(t.packageDetailsTitle(), rows));
    QList<QWidget*> features;
    for (const QString& feature : {t.featureUnlimitedBandwidth(), t.featurePremiumServers(), t.featurePrioritySupport(),
                                   t.featureNoSpeedLimits(), t.featureMultipleDevices(), t.featureAdvancedSecurity()}) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* check = new TextLabel(QStringLiteral("\u2713"), row);
        accented_ << check;
        line->addWidget(check);
        auto* text = new TextLabel(feature, row);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        features << row;
    }
    blocks->addWidget(new SectionCard(t.featuresLabel(), features));

    auto* quantityBox = new QWidget;
    auto* quantityColumn = new QVBoxLayout(quantityBox);
    quantityColumn->setContentsMargins(0, 0, 0, 0);
    quantityColumn->addWidget(new TextLabel(t.quantityLabel(), quantityBox));
    auto* stepper = new QHBoxLayout;
    stepper->addStretch(1);
    minus_ = new QToolButton(quantityBox);
    minus_->setObjectName(QStringLiteral("plan-selector-minus"));
    minus_->setText(QStringLiteral("\u2212"));
    minus_->setFixedSize(44, 44);
    connect(minus_, &QToolButton::clicked, this, [this] {
        // At the limit it returns before the haptic, so a click without effect gives no feedback.
        if (quantity_ <= kMinQuantity) return;
        ViewHaptics::playTap();
        setQuantity(quantity_ - 1);
    });
    stepper->addWidget(minus_);
    quantityText_ = new TextLabel({}, quantityBox);
    quantityText_->setObjectName(QStringLiteral("plan-selector-quantity"));
    quantityText_->setAlignment(Qt::AlignCenter);
    quantityText_->setFixedSize(80, 44);
    stepper->addWidget(quantityText_);
    plus_ = new QToolButton(quantityBox);
    plus_->setObjectName(QStringLiteral("plan-selector-plus"));
    plus_->setText(QStringLiteral("+"));
    plus_->setFixedSize(44, 44);
    connect(plus_, &QToolButton::clicked, this, [this] {
        if (quantity_ >= kMaxQuantity) return;
        ViewHaptics::playTap();
        setQuantity(quantity_ + 1);
    });
    stepper->addWidget(plus_);
    stepper->addStretch(1);
    quantityColumn->addLayout(stepper);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    for (const int pick : kQuickPicks) {
        // refresh() reads the number back from the chip's text to find the selected one, so the
        // text must stay a bare number.
        auto* chip = new QPushButton(QString::number(pick), quantityBox);
        chip->setObjectName(QStringLiteral("plan-selector-chip-%1").arg(pick));
        chip->setMinimumHeight(36);
        connect(chip, &QPushButton::clicked, this, [this, pick] {
            ViewHaptics::playTap();
            setQuantity(pick);
        });
        chips_ << chip;
        chipRow->addWidget(chip, 1);
    }
    quantityColumn->addLayout(chipRow);
    blocks->addWidget(quantityBox);
    blocks->addStretch(1);
    // Set after the blocks are in place; the scroll area takes ownership of body, which was made
    // without a parent.
    scroll->setWidget(body);
    // The scroll area takes the spare height, so header, totals and purchase button stay in view
    // while the details scroll.
    column->addWidget(scroll, 1);

    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    // refresh() finds the divider by this name, so the name must be the same in both places and
    // the widget must exist before the first refresh().
    line->setObjectName(QStringLiteral("plan-selector-divider"));
    column->addWidget(line);
    auto* totals = new QHBoxLayout;
    auto* amountColumn = new QVBoxLayout;
    amountColumn->addWidget(new TextLabel(t.amountLabel(), this));
    amount_ = new TextLabel({}, this);
    amount_->setObjectName(QStringLiteral("plan-selector-amount"));
    amountColumn->addWidget(amount_);
    totals->addLayout(amountColumn, 1);
    auto* durationColumn = new QVBoxLayout;
    auto* durationTitle = new TextLabel(t.durationLabel(), this);
    durationTitle->setAlignment(Qt::AlignTrailing);
    durationColumn->addWidget(durationTitle);
    duration_ = new TextLabel({}, this);
    duration_->setObjectName(QStringLiteral("plan-selector-duration"));
    duration_->setAlignment(Qt::AlignTrailing);
    durationColumn->addWidget(duration_);
    totals->addLayout(durationColumn, 1);
    column->addLayout(totals);
    purchase_ = new QPushButton(t.purchaseNow(), this);
    purchase_->setObjectName(QStringLiteral("plan-selector-purchase"));
    purchase_->setFixedHeight(52);
    purchase_->setCursor(Qt::PointingHandCursor);
    connect(purchase_, &QPushButton::clicked, this, [this] {
        ViewHaptics::playTap();
        if (onConfirm_) onConfirm_(quantity_);
    });
    column->addWidget(purchase_);
    // Has to come last: it fills the labels created empty above and uses the pointers set on the
    // way.
    refresh();
}

void PlanSelector::refresh() {
    // purchase_ is the last widget build() creates, so a null here means the panel is unfinished,
    // as when a palette change arrives early.
    if (!purchase_) return;
    const AppTheme& theme = AppTheme::of(this);
    const QColor colour = accent();
    for (QWidget* view : accented_)
        if (auto* label = qobject_cast<TextLabel*>(view)) label->setColor(colour);
    findChild<QWidget*>(QStringLiteral("plan-selector-divider"))
        ->setStyleSheet(QStringLiteral("background: %1;").arg(css(AppTheme::withOpacity(theme.outline, 0.3))));
    minus_->setEnabled(quantity_ > kMinQuantity);
    plus_->setEnabled(quantity_ < kMaxQuantity);
    quantityText_->setPlainText(QString::number(quantity_));
    quantityText_->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::Bold));
    quantityText_->setColor(colour);
    quantityText_->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 10px;")
                                     .arg(css(AppTheme::withOpacity(colour, 0.5))));
    for (QPushButton* chip : chips_) {
        // With quantity 6 the chip "6" matches; with 4 none does, and all four are drawn as
        // outlines.
        const bool selected = chip->text().toInt() == quantity_;
        chip->setProperty("selected", selected);
        // arg() replaces each %1 in the text, so one colour serves both background and border.
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; color: #FFFFFFFF; border: 1px solid %1;"
                                                      " border-radius: 18px; font-weight: 600; }")
                                           .arg(css(colour))
                                     : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                                      " border-radius: 18px; }")
                                           .arg(css(colour), css(AppTheme::withOpacity(colour, 0.5))));
    }
    // Both totals are worked out again from plan_ and quantity_, so they cannot lag behind the
    // quantity shown above.
    amount_->setPlainText(amountText());
    amount_->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, QFont::Bold));
    amount_->setColor(colour);
    duration_->setPlainText(durationText());
    duration_->setFont(theme.font(AppTheme::TextStyle::titleMedium, 0, QFont::DemiBold));
    purchase_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFFFF; border: none; border-radius: 14px;"
                                            " font-weight: 600; }")
                                 .arg(css(colour)));
}

}  // namespace nimbara
