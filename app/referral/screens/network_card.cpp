/*
 * Draws the downline as a small table with a rank, a member count and a commission per entry.
 * ReferralNetwork picks and orders the entries from the JSON, and this code turns that list into
 * widgets without sorting or filtering it again. An empty list ends early with an icon and a dash
 * in place of the table. Otherwise a header row is followed by entry rows with thin dividers
 * between them, all in one grid so that the columns line up.
 */
#include "app/referral/screens/network_card.h"

#include "app/catalogue/app_localizations.h"
#include "app/referral/screens/referral_network.h"
#include "app/referral/screens/referral_view_kit.h"
#include "app/referral/tiers/referral_levels.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shop/plans/format_money.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbara {

namespace {

constexpr IconGlyph kPersonIcon{IconStyle::solid, 0xF007};
constexpr IconGlyph kTwoPeopleIcon{IconStyle::solid, 0xF500};

}  // namespace

QWidget* NetworkCard::build(const AppLocalizations& t, const Json& downlineData, QWidget* parent) {
    const AppTheme& theme = AppTheme::of(parent);
    auto* card = referral_kit::box(parent, QStringLiteral("referral-network-card"), theme.surface,
                                   AppTheme::withOpacity(theme.primary, 0.12), referral_kit::sc(20));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(referral_kit::sc(20), referral_kit::sc(16), referral_kit::sc(20), referral_kit::sc(16));
    layout->setSpacing(referral_kit::sc(10));
    const auto entries = ReferralNetwork::topEntries(downlineData);
    if (entries.empty()) {
        auto* icon = new IconView(kTwoPeopleIcon, referral_kit::sc(32), card);
        icon->setColor(AppTheme::withOpacity(theme.onSurface, 0.3));
        icon->setFixedSize(qRound(referral_kit::sc(40)), qRound(referral_kit::sc(40)));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        // The layout already puts its own spacing between icon and dash, so the spacer adds just
        // the difference to the wanted gap: before scaling, 8 - 10 = -2. Changing the card's
        // spacing above leaves this sum right.
        layout->addSpacing(referral_kit::sc(8) - layout->spacing());
        auto* dash = referral_kit::label(QStringLiteral("-"), card, 14, 400, AppTheme::withOpacity(theme.onSurface, 0.5));
        dash->setObjectName(QStringLiteral("referral-network-empty"));
        layout->addWidget(dash, 0, Qt::AlignHCenter);
        return card;
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(referral_kit::sc(8));
    grid->setVerticalSpacing(referral_kit::sc(10));
    // The rank column keeps a minimum width larger than the badge, 32 against 24 before scaling.
    // The other two columns share the remaining width by equal stretch.
    grid->setColumnMinimumWidth(0, qRound(referral_kit::sc(32)));
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(referral_kit::label(QStringLiteral("#"), card, 13, 700), 0, 0);
    grid->addWidget(referral_kit::label(t.referralsTitle(), card, 13, 700), 0, 1, Qt::AlignHCenter);
    grid->addWidget(referral_kit::label(t.commissionLabel(), card, 13, 700), 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    // Grid row 0 holds the headings, so entries start at 1. The row number runs apart from the
    // entry index because dividers take rows too: three entries land in rows 1, 3 and 5, with
    // dividers in 2 and 4.
    int line = 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // The colour comes from the entry's level, while the number in the badge is its position
        // in the list. The two can differ: a level 3 entry that comes first shows 1 in the colour
        // of level 3.
        const QColor colour = QColor::fromRgba(ReferralLevels::colourOf(entry.level));
        QColor tint = colour;
        tint.setAlphaF(0.1);
        const int d = qRound(referral_kit::sc(24));
        auto* rank = referral_kit::box(card, QStringLiteral("referral-network-rank"), tint, Qt::transparent, d / 2.0);
        rank->setFixedSize(d, d);
        // The badge's text gives the rank, so the level is kept as a dynamic property, where it
        // can be read back from the widget.
        rank->setProperty("level", entry.level);
        auto* rankLayout = new QHBoxLayout(rank);
        rankLayout->setContentsMargins(0, 0, 0, 0);
        rankLayout->addWidget(referral_kit::label(QString::number(i + 1), rank, 12, 700, colour), 0, Qt::AlignCenter);
        grid->addWidget(rank, line, 0);
        // Icon and count share a container widget so that the grid centres them as one unit in the
        // column.
        auto* members = new QWidget(card);
        auto* membersLayout = new QHBoxLayout(members);
        membersLayout->setContentsMargins(0, 0, 0, 0);
        membersLayout->setSpacing(referral_kit::sc(4));
        auto* person = new IconView(kPersonIcon, referral_kit::sc(16), members);
        person->setColor(AppTheme::withOpacity(theme.onSurface, 0.6));
        person->setFixedSize(qRound(referral_kit::sc(18)), qRound(referral_kit::sc(18)));
        membersLayout->addWidget(person);
        auto* count = referral_kit::label(QString::number(entry.count), members, 14, 500);
        count->setObjectName(QStringLiteral("referral-network-count"));
        membersLayout->addWidget(count);
        grid->addWidget(members, line, 1, Qt::AlignHCenter);
        auto* commission = referral_kit::label(formatMoney(static_cast<double>(entry.commission)), card, 14, 700, referral_kit::green());
        commission->setObjectName(QStringLiteral("referral-network-commission"));
        grid->addWidget(commission, line, 2, Qt::AlignRight | Qt::AlignVCenter);
        ++line;
        // The last entry gets no divider. Written as i + 1 < size, the test avoids subtracting
        // from an unsigned size.
        if (i + 1 < entries.size()) {
            auto* divider = referral_kit::box(card, QStringLiteral("referral-network-divider"),
                                              AppTheme::withOpacity(theme.onSurface, 0.08), Qt::transparent, 0);
            divider->setFixedHeight(1);
            // The divider spans all three columns, and the increment here moves the next entry
            // below it; without that both would share a grid row.
            grid->addWidget(divider, line++, 0, 1, 3);
        }
    }
    layout->addLayout(grid);
    return card;
}

}  // namespace nimbara
