/*
 * Builds the small pieces of the dashboard: the server row, the routing mode button and its option
 * cards, the monthly usage line and the guest banner. Constructors lay out the child widgets and
 * keep or connect a callback, so a click leaves through that callback and changes nothing here.
 * Except for the option cards, texts and theme colours are filled in by update(), which must run
 * once before the widget reads properly and again after a language, theme or account change. The
 * provider passed to update() is only read during the call and not kept. Without a catalogue, the
 * built-in English texts are used.
 */
#include "app/connection/home/home_sections.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/country_names.h"
#include "app/connection/picker/latency_badge.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace nimbara {

namespace {

constexpr IconGlyph kSparkles{IconStyle::solid, 0xE2CA};
constexpr IconGlyph kRadioOn{IconStyle::regular, 0xF192};
constexpr IconGlyph kRadioOff{IconStyle::regular, 0xF111};

// Sets both text roles because labels draw with WindowText and tool buttons with ButtonText, so
// one helper serves both. Starting from the widget's current palette keeps its other roles as they
// are.
void tint(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// Turns a locale name into the hyphenated form used for the country name lookup, e.g. "pt_BR"
// becomes "pt-BR". Without a catalogue the tag is "en", matching the English fallback texts.
QString sectionLanguageTag(const QWidget* view) {
    const auto catalogue = AppLocalizations::of(view);
    QString tag = catalogue ? catalogue->localeName() : QStringLiteral("en");
    return tag.replace(u'_', u'-');
}

}  // namespace

// Counts decimal gigabytes and drops the fraction, so 1,999,999,999 bytes give 1. The clamp has to
// come before the cast: the largest qint64 divided by 1e9 is about 9.2 billion, which doesn't fit
// in an int and would otherwise be narrowed to an unrelated number.
int wholeGigabytes(qint64 bytes) {
    return static_cast<int>(std::clamp<qint64>(bytes / 1'000'000'000, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

// The labels are created without a parent; adding them to layouts that end up installed on this
// row makes the row their owner.
NodeSummaryRow::NodeSummaryRow(std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), onPress_(std::move(onPress)), leading_(new QLabel), caption_(new QLabel), location_(new QLabel),
      badge_(new LatencyBadge) {
    setObjectName(QStringLiteral("dashboard-node-summary"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    leading_->setFixedWidth(32);
    leading_->setAlignment(Qt::AlignCenter);
    row->addWidget(leading_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(caption_);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // Plain text stops QLabel from guessing at rich text, so a location name containing markup is
    // shown literally.
    location_->setTextFormat(Qt::PlainText);
    line->addWidget(location_);
    line->addWidget(badge_);
    line->addStretch(1);
    texts->addLayout(line);
    row->addLayout(texts, 1);
    auto* more = new QLabel(AppIcons::chevronDownIcon.text());
    more->setFont(AppIcons::chevronDownIcon.font(14));
    row->addWidget(more);
}

// A null provider hides the row and leaves the previous texts in place, which locationText() would
// still return. Otherwise the row has two forms: automatic selection with an icon and the sweep's
// latency badge, or a fixed zone with its flag and localized name and no badge.
void NodeSummaryRow::update(const ApiProvider* api, const std::optional<LatencySweep>& sweep) {
    setVisible(api != nullptr);
    if (!api) return;
    const AppTheme& theme = AppTheme::of(this);
    const auto catalogue = AppLocalizations::of(this);
    caption_->setText(catalogue ? catalogue->serverLabel() : QStringLiteral("Server"));
    caption_->setFont(theme.font(AppTheme::TextStyle::bodySmall));
    tint(caption_, theme.onSurfaceVariant);
    location_->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    // Starts from the row's own font because the leading label may still carry the icon font from
    // an earlier automatic selection, and the flag is text, not an icon glyph.
    QFont leadFont = font();
    if (api->autoZone()) {
        leading_->setText(kSparkles.text());
        leading_->setFont(kSparkles.font(20));
        tint(leading_, theme.primary);
        location_->setText(catalogue ? catalogue->smartSelectionOption() : QStringLiteral("Smart Selection"));
        badge_->setSweep(sweep);
        badge_->show();
    } else {
        leadFont.setPixelSize(22);
        leading_->setFont(leadFont);
        leading_->setText(countryFlag(api->zoneLabel()));
        location_->setText(localizedCountryName(api->zoneLabel(), sectionLanguageTag(this)));
        badge_->hide();
    }
}

QString NodeSummaryRow::locationText() const { return location_->text(); }

// Qt keeps sending mouse events to the widget that was pressed, so the release arrives here even
// after the pointer has left. The bounds check makes dragging off the row cancel the press.
void NodeSummaryRow::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()) && onPress_) onPress_();
}

RouteModeButton::RouteModeButton(std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), button_(new QToolButton) {
    setObjectName(QStringLiteral("routing-mode-control"));
    button_->setObjectName(QStringLiteral("routing-mode-info"));
    button_->setAutoRaise(true);
    button_->setText(AppIcons::infoIcon.text());
    button_->setFont(AppIcons::infoIcon.font(18));
    // With `this` as context the connection ends with the widget; the callback itself must stay
    // valid for as long as the button can be clicked.
    connect(button_, &QToolButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen) onOpen();
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_, 0, Qt::AlignTop);
}

// The current mode appears only in the tooltip, e.g. "Routing Mode · Smart Routing". While a
// change is running the button is disabled, so the callback can't be triggered again by a click
// until an update() with `changing` false.
void RouteModeButton::update(bool global, bool changing) {
    const auto catalogue = AppLocalizations::of(this);
    const QString title = catalogue ? catalogue->routingModeTitle() : QStringLiteral("Routing Mode");
    const QString mode = global ? (catalogue ? catalogue->globalRouting() : QStringLiteral("Global Routing"))
                                : (catalogue ? catalogue->smartRouting() : QStringLiteral("Smart Routing"));
    button_->setToolTip(title + QStringLiteral(" \u00B7 ") + mode);
    button_->setEnabled(!changing);
    tint(button_, AppTheme::of(this).primary);
}

// The radio mark and text colours are fixed here from `selected`, while paintEvent() reads
// selected_ and the theme at every paint. Changing the selection later would therefore move the
// frame but not the mark or the texts, so a new choice needs new option widgets.
RouteModeOption::RouteModeOption(const QString& title, const QString& description, bool selected,
                                 std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), selected_(selected), onPress_(std::move(onPress)) {
    setObjectName(QStringLiteral("route-mode-option"));
    setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = AppTheme::of(this);
    const QColor accent = selected ? theme.primary : theme.onSurfaceVariant;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    const IconGlyph mark = selected ? kRadioOn : kRadioOff;
    auto* radio = new QLabel(mark.text());
    radio->setFont(mark.font(18));
    tint(radio, accent);
    row->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(theme.font(AppTheme::TextStyle::titleSmall, 0, QFont::DemiBold));
    tint(titleLabel, selected ? theme.primary : theme.onSurface);
    auto* descriptionLabel = new QLabel(description);
    descriptionLabel->setTextFormat(Qt::PlainText);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setFont(theme.font(AppTheme::TextStyle::bodySmall));
    tint(descriptionLabel, theme.onSurfaceVariant);
    texts->addWidget(titleLabel);
    texts->addWidget(descriptionLabel);
    row->addLayout(texts, 1);
}

void RouteModeOption::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(selected_ ? theme.primary : theme.outline, 1));
    p.setBrush(selected_ ? AppTheme::withOpacity(theme.primary, 0.10) : Qt::transparent);
    // The half-pixel inset centres the 1-pixel pen inside the edge: a 200 by 60 card is outlined
    // from 0.5 to 199.5 across, so the stroke fills whole pixels and isn't cut off at the border.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void RouteModeOption::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()) && onPress_) onPress_();
}

UsageWarningRow::UsageWarningRow(std::function<void()> onInfo, QWidget* parent)
    : QWidget(parent), text_(new ElidedLabel), info_(new QToolButton) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // One line: the text gives way (with an ellipsis) before the icon does.
    row->addWidget(text_);
    info_->setAutoRaise(true);
    info_->setText(AppIcons::infoIcon.text());
    info_->setFont(AppIcons::infoIcon.font(14));
    connect(info_, &QToolButton::clicked, this, [onInfo = std::move(onInfo)] {
        if (onInfo) onInfo();
    });
    row->addWidget(info_);
    // The stretch takes the spare width at the end, which keeps the icon next to the text.
    row->addStretch(1);
}

// Shows the line only when the provider asks for the warning. Both amounts are cut to whole
// gigabytes, so 49.9 GB of 50 GB reads 49 and 50. The colour comes from overQuota() and not from
// these rounded numbers, so equal numbers alone don't turn the line to the error colour.
void UsageWarningRow::update(const ApiProvider* api) {
    const bool shown = api && api->showWarning();
    setVisible(shown);
    if (!shown) return;
    const AppTheme& theme = AppTheme::of(this);
    const auto catalogue = AppLocalizations::of(this);
    const int used = wholeGigabytes(api->monthBytes());
    const int cap = wholeGigabytes(api->capBytes());
    text_->setText(catalogue ? catalogue->monthlyUsageLimitValue(used, cap)
                             : QStringLiteral("Monthly Usage Limit: %1G/%2G").arg(used).arg(cap));
    const QColor colour = api->overQuota() ? theme.error : AppTheme::withOpacity(theme.onSurface, 0.7);
    text_->setFont(theme.font(AppTheme::TextStyle::bodySmall));
    text_->setColor(colour);
    tint(info_, colour);
}

// isHidden() reports the row's own hidden state, not whether it is on screen. After an update()
// that shows the warning, the text is therefore available even while the parent window isn't
// shown.
QString UsageWarningRow::text() const { return isHidden() ? QString() : text_->text(); }

GuestUpgradeBanner::GuestUpgradeBanner(std::function<void()> onCreate, QWidget* parent)
    : QWidget(parent), text_(new QLabel), pill_(new QToolButton) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    auto* icon = new QLabel(AppIcons::warningIcon.text());
    icon->setFont(AppIcons::warningIcon.font(16));
    row->addWidget(icon);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    pill_->setCursor(Qt::PointingHandCursor);
    connect(pill_, &QToolButton::clicked, this, [onCreate = std::move(onCreate)] {
        if (onCreate) onCreate();
    });
    row->addWidget(pill_);
}

// Shown for guests only; a null provider counts as no guest and hides the banner.
void GuestUpgradeBanner::update(const ApiProvider* api) {
    const bool guest = api && api->isGuest();
    setVisible(guest);
    if (!guest) return;
    const AppTheme& theme = AppTheme::of(this);
    const auto catalogue = AppLocalizations::of(this);
    text_->setText(catalogue ? catalogue->guestAccountNotice() : QStringLiteral("You're using a temporary guest account"));
    pill_->setText(catalogue ? catalogue->createAccountNow() : QStringLiteral("Create Account Now"));
    // The colours are written into the style sheet as fixed values, so a theme change reaches the
    // pill only through another update().
    pill_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 14px; padding: 6px 14px; }")
                             .arg(theme.primary.name(), theme.onPrimary.name()));
    tint(text_, theme.onSurface);
}

void GuestUpgradeBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::withOpacity(QColor(0xFFA726), 0.16));
    // No half-pixel inset is needed here, since without a pen only the fill is drawn and it stays
    // within the rectangle.
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

}  // namespace nimbara
