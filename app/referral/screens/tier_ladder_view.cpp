/*
 * Turns a TierLadder into a column of cards: an optional first-payment card, then one card per
 * row, then an optional card for the next tier. The constructor decides which cards appear and in
 * what order; the private methods build one card each, with stat and requirement making the
 * repeated parts inside them. The figures are copied into labels and bars, so a changed ladder
 * needs a new view. Object names and the "level" and "reached" properties let code outside find
 * the parts.
 */
#include "app/referral/screens/tier_ladder_view.h"

#include "app/catalogue/app_localizations.h"
#include "app/referral/screens/referral_view_kit.h"
#include "app/referral/tiers/tier_styles.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shop/plans/format_money.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbara {

namespace {

// Darker than referral_kit::green(); it colours the commission figures until the goal is reached,
// when requirement switches them to the lighter green.
const QColor kDarkGreen(0x38, 0x8E, 0x3C);
constexpr IconGlyph kPeopleIcon{IconStyle::solid, 0xF0C0};
constexpr IconGlyph kPersonPlusIcon{IconStyle::solid, 0xF234};
constexpr IconGlyph kDollarIcon{IconStyle::solid, 0x24};
constexpr IconGlyph kCelebrationIcon{IconStyle::solid, 0xF79F};
constexpr IconGlyph kCheckIcon{IconStyle::solid, 0xF00C};

// Stacks an icon, a bold value and a caption in a column of its own. An invalid valueColour leaves
// the value in the default text colour. `name` goes to the value's label, so the figure itself can
// be found by it.
QWidget* stat(const IconGlyph& glyph, const QString& value, const QColor& valueColour, const QString& caption,
              const QString& name, QWidget* parent) {
    const AppTheme& theme = AppTheme::of(parent);
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(referral_kit::sc(4));
    auto* icon = new IconView(glyph, referral_kit::sc(18), column);
    icon->setColor(AppTheme::withOpacity(theme.onSurface, 0.5));
    icon->setFixedSize(qRound(referral_kit::sc(22)), qRound(referral_kit::sc(22)));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* shown = referral_kit::label(value, column, 16, 700, valueColour);
    shown->setObjectName(name);
    layout->addWidget(shown, 0, Qt::AlignHCenter);
    auto* under = referral_kit::label(caption, column, 11, 400, AppTheme::withOpacity(theme.onSurface, 0.5));
    // The caption is added without a layout alignment, so it gets the full column width to wrap in
    // and must centre its own text. The icon and value are centred by the layout.
    under->setAlignment(Qt::AlignHCenter);
    under->setWordWrap(true);
    layout->addWidget(under);
    return column;
}

// Shows one goal with its figures and bar. progress.reached turns the box, caption and figures
// green and adds the check mark; the bar's colour is left to the caller and its length comes from
// progress.fraction. `figures` is ready-made text, so the caller must keep it in step with
// `progress`.
QWidget* requirement(const QString& caption, const QString& figures, const TierLadder::Progress& progress,
                     const QColor& unreachedText, const QColor& barColour, const QString& name, QWidget* parent) {
    const AppTheme& theme = AppTheme::of(parent);
    const bool reached = progress.reached;
    auto* box = referral_kit::box(parent, name, reached ? AppTheme::withOpacity(referral_kit::green(), 0.08) : AppTheme::withOpacity(theme.onSurface, 0.04),
                                  reached ? AppTheme::withOpacity(referral_kit::green(), 0.5) : AppTheme::withOpacity(theme.onSurface, 0.1), referral_kit::sc(12));
    box->setProperty("reached", reached);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(referral_kit::sc(12), referral_kit::sc(12), referral_kit::sc(12), referral_kit::sc(12));
    layout->setSpacing(referral_kit::sc(8));
    auto* row = new QHBoxLayout;
    row->setSpacing(referral_kit::sc(6));
    if (reached) {
        auto* check = new IconView(kCheckIcon, referral_kit::sc(14), box);
        check->setColor(referral_kit::green());
        check->setFixedSize(qRound(referral_kit::sc(16)), qRound(referral_kit::sc(16)));
        row->addWidget(check);
    }
    // The stretch of 1 gives the caption the free width and pushes the figures to the far end of
    // the row.
    row->addWidget(referral_kit::label(caption, box, 13, 600, reached ? referral_kit::green() : QColor()), 1);
    auto* text = referral_kit::label(figures, box, 13, 700, reached ? referral_kit::green() : unreachedText);
    text->setObjectName(name + QStringLiteral("-figures"));
    row->addWidget(text);
    layout->addLayout(row);
    layout->addWidget(referral_kit::progressBar(progress.fraction, barColour, AppTheme::withOpacity(theme.onSurface, 0.08), 8, box));
    return box;
}

}  // namespace

// Names are matched exactly, case included. An unknown name gets the same glyph as
// "military_tech", so the caller has an icon to draw either way.
IconGlyph TierLadderView::tierIcon(const QString& iconName) {
    if (iconName == QLatin1String("workspace_premium")) return {IconStyle::solid, 0xF559};  // award
    if (iconName == QLatin1String("military_tech")) return {IconStyle::solid, 0xF5A2};      // medal
    if (iconName == QLatin1String("emoji_events")) return {IconStyle::solid, 0xF091};       // trophy
    if (iconName == QLatin1String("stars")) return {IconStyle::solid, 0xF005};              // star
    if (iconName == QLatin1String("diamond")) return {IconStyle::solid, 0xF3A5};            // gem
    return {IconStyle::solid, 0xF5A2};
}

IconGlyph TierLadderView::levelIcon(ReferralLevelIcon icon) {
    // There is no default case, so compilers can warn when an enumerator is added without an icon.
    // The return after the switch serves a value outside the enumeration and gives the globe.
    switch (icon) {
    case ReferralLevelIcon::person: return {IconStyle::regular, 0xF007};
    case ReferralLevelIcon::people: return {IconStyle::solid, 0xF500};
    case ReferralLevelIcon::group: return {IconStyle::solid, 0xF0C0};
    case ReferralLevelIcon::handshake: return {IconStyle::regular, 0xF2B5};
    case ReferralLevelIcon::globe: return {IconStyle::solid, 0xF0AC};
    }
    return {IconStyle::solid, 0xF0AC};
}

TierLadderView::TierLadderView(const AppLocalizations& t, const TierLadder& ladder, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("referral-tier-ladder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(referral_kit::sc(16));
    // Tests whether the percent is known, not its value, so a known 0 still gets a card. It comes
    // before the noTiers check, so the bonus also shows above the empty message.
    if (ladder.firstCommissionPercent) layout->addWidget(firstPaymentCard(t, *ladder.firstCommissionPercent));
    // Without tiers the message takes the place of the level and next-tier cards.
    if (ladder.noTiers) {
        const AppTheme& theme = AppTheme::of(this);
        auto* empty = referral_kit::label(t.serverEmptyResponse(), this, 14, 400, AppTheme::withOpacity(theme.onSurface, 0.6));
        empty->setObjectName(QStringLiteral("referral-tiers-empty"));
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
        return;
    }
    // Marks the first row for levelCard's stronger border. It goes by position, whatever level
    // number the row carries.
    bool first = true;
    for (const TierLadder::Row& row : ladder.rows) {
        layout->addWidget(levelCard(t, row, first));
        first = false;
    }
    // The total earned belongs to the ladder, not to NextTier, so it is passed alongside.
    if (ladder.nextTier) layout->addWidget(nextTierCard(t, *ladder.nextTier, ladder.totalEarned));
}

// The percent appears twice, in the pill and inside the translated description. The title takes
// the row's free width, which keeps the pill at the far end.
QWidget* TierLadderView::firstPaymentCard(const AppLocalizations& t, qint64 percent) {
    const AppTheme& theme = AppTheme::of(this);
    auto* card = referral_kit::box(this, QStringLiteral("referral-first-payment"), AppTheme::withOpacity(theme.primary, 0.06),
                                   AppTheme::withOpacity(theme.primary, 0.25), referral_kit::sc(16));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(referral_kit::sc(16), referral_kit::sc(16), referral_kit::sc(16), referral_kit::sc(16));
    layout->setSpacing(referral_kit::sc(10));
    auto* top = new QHBoxLayout;
    top->setSpacing(referral_kit::sc(12));
    auto* square = referral_kit::box(card, QStringLiteral("referral-first-payment-icon"), AppTheme::withOpacity(theme.primary, 0.12),
                                     Qt::transparent, referral_kit::sc(10));
    square->setFixedSize(qRound(referral_kit::sc(40)), qRound(referral_kit::sc(40)));
    auto* squareLayout = new QHBoxLayout(square);
    squareLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new IconView(kCelebrationIcon, referral_kit::sc(20), square);
    icon->setColor(theme.primary);
    squareLayout->addWidget(icon, 0, Qt::AlignCenter);
    top->addWidget(square);
    top->addWidget(referral_kit::label(t.firstPaymentBonus(), card, 16, 700), 1);
    auto* pill = referral_kit::box(card, QStringLiteral("referral-first-payment-pill"), theme.primary, Qt::transparent, referral_kit::sc(12));
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(referral_kit::sc(12), referral_kit::sc(4), referral_kit::sc(12), referral_kit::sc(4));
    auto* percentLabel = referral_kit::label(QString::number(percent) + u'%', pill, 14, 700, theme.onPrimary);
    percentLabel->setObjectName(QStringLiteral("referral-first-payment-percent"));
    pillLayout->addWidget(percentLabel);
    top->addWidget(pill);
    layout->addLayout(top);
    auto* text = referral_kit::label(t.firstPaymentBonusDescription(static_cast<int>(percent)), card, 13, 400,
                                     AppTheme::withOpacity(theme.onSurface, 0.75));
    text->setWordWrap(true);
    layout->addWidget(text);
    return card;
}

// Builds a header of icon, name and rate above three figures. `direct` changes the border alone: 2
// pixels in the level's colour at 0.3, instead of 1 pixel in a faint neutral colour.
QWidget* TierLadderView::levelCard(const AppLocalizations& t, const TierLadder::Row& row, bool direct) {
    const AppTheme& theme = AppTheme::of(this);
    // fromRgba keeps the alpha of the packed value, which QColor's constructor from QRgb would
    // ignore.
    const QColor colour = QColor::fromRgba(row.colour);
    auto* card = referral_kit::box(this, QStringLiteral("referral-level-card"), theme.surface,
                                   direct ? AppTheme::withOpacity(colour, 0.3) : AppTheme::withOpacity(theme.onSurface, 0.12),
                                   referral_kit::sc(16), direct ? 2 : 1);
    // The level cards share one object name, so this property tells them apart.
    card->setProperty("level", row.level);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(referral_kit::sc(16), referral_kit::sc(16), referral_kit::sc(16), referral_kit::sc(16));
    layout->setSpacing(referral_kit::sc(16));
    auto* top = new QHBoxLayout;
    top->setSpacing(referral_kit::sc(12));
    top->addWidget(referral_kit::glyphCircle(levelIcon(row.icon), 20, 40, colour, card));
    auto* name = referral_kit::label(row.name, card, 15, 700);
    name->setObjectName(QStringLiteral("referral-level-name"));
    top->addWidget(name, 1);
    auto* pill = referral_kit::box(card, QStringLiteral("referral-level-rate-pill"), AppTheme::withOpacity(colour, 0.1),
                                   Qt::transparent, referral_kit::sc(12));
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(referral_kit::sc(10), referral_kit::sc(4), referral_kit::sc(10), referral_kit::sc(4));
    auto* rate = referral_kit::label(row.rateText, pill, 14, 700, colour);
    rate->setObjectName(QStringLiteral("referral-level-rate"));
    pillLayout->addWidget(rate);
    top->addWidget(pill);
    layout->addLayout(top);
    auto* stats = new QHBoxLayout;
    stats->addWidget(stat(kPeopleIcon, QString::number(row.members), QColor(), t.downlineTotalMembers(),
                          QStringLiteral("referral-level-members"), card), 1);
    // The plus sign is put in front whatever the number is, so a month without new members reads
    // "+0".
    stats->addWidget(stat(kPersonPlusIcon, QStringLiteral("+") + QString::number(row.newThisMonth), referral_kit::green(),
                          t.downlineNewThisMonth(), QStringLiteral("referral-level-new"), card), 1);
    stats->addWidget(stat(kDollarIcon, formatMoney(static_cast<double>(row.commissionCents)), QColor(),
                          t.commissionLabel(), QStringLiteral("referral-level-commission"), card), 1);
    layout->addLayout(stats);
    return card;
}

// Shows two goals for the next tier with "OR" between them. The name comes from the ladder, while
// the icon and colour come from the style at next.styleIndex, so the index must belong to the tier
// that is named.
QWidget* TierLadderView::nextTierCard(const AppLocalizations& t, const TierLadder::NextTier& next, qint64 totalEarned) {
    const AppTheme& theme = AppTheme::of(this);
    const TierStyle& style = TierStyle::at(next.styleIndex);
    const QColor colour = QColor::fromRgba(style.color);
    auto* card = referral_kit::box(this, QStringLiteral("referral-next-tier"), theme.surface, AppTheme::withOpacity(colour, 0.3), referral_kit::sc(16));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(referral_kit::sc(16), referral_kit::sc(16), referral_kit::sc(16), referral_kit::sc(16));
    layout->setSpacing(referral_kit::sc(12));
    auto* header = new QHBoxLayout;
    header->setSpacing(referral_kit::sc(12));
    header->addWidget(referral_kit::glyphCircle(tierIcon(QString::fromLatin1(style.icon)), 20, 40, colour, card));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(referral_kit::sc(2));
    auto* name = referral_kit::label(next.name, card, 16, 700, colour);
    name->setObjectName(QStringLiteral("referral-next-tier-name"));
    titles->addWidget(name);
    auto* hint = referral_kit::label(t.upgradeTierForMoreLevels(), card, 12, 400, AppTheme::withOpacity(theme.onSurface, 0.5));
    hint->setWordWrap(true);
    titles->addWidget(hint);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    const QColor barOff = AppTheme::withOpacity(colour, 0.7);
    // With 3 members and a threshold of 10 the text reads "3 / 10". The bar has the tier's colour
    // at 0.7 until the goal is reached, then turns green.
    layout->addWidget(requirement(t.tierMembersLabel(),
                                  QStringLiteral("%1 / %2").arg(next.members.figure).arg(next.members.threshold),
                                  next.members, colour, next.members.reached ? referral_kit::green() : barOff,
                                  QStringLiteral("referral-next-tier-members"), card));
    auto* separator = new QHBoxLayout;
    // Makes a new frame per call, because a widget holds one place in a layout and the two sides
    // of "OR" need a line each. The fill is the line itself, so the box has no border and is 1
    // pixel high at any scale.
    auto line = [&] {
        auto* l = referral_kit::box(card, QStringLiteral("referral-or-line"), AppTheme::withOpacity(theme.onSurface, 0.12),
                                    Qt::transparent, 0);
        l->setFixedHeight(1);
        return l;
    };
    separator->addWidget(line(), 1);
    separator->addWidget(referral_kit::label(QStringLiteral("OR"), card, 12, 700, AppTheme::withOpacity(theme.onSurface, 0.5)));
    separator->addWidget(line(), 1);
    layout->addLayout(separator);
    // The text shows totalEarned, while the bar and the reached state come from next.commission,
    // so the ladder must derive those from the same total. This bar is green in both states,
    // unlike the members bar.
    layout->addWidget(requirement(t.commissionLabel(),
                                  formatMoney(static_cast<double>(totalEarned)) + QStringLiteral(" / ") +
                                      formatMoney(static_cast<double>(next.commission.threshold)),
                                  next.commission, kDarkGreen, referral_kit::green(), QStringLiteral("referral-next-tier-commission"), card));
    return card;
}

}  // namespace nimbara
