/*
 * Shows the shop's bonuses as one of three things, chosen once in the constructor: a loading box,
 * a line saying there are none, or a column of cards. shownBonuses filters and orders the list
 * first, and each card gets a callback that hands its own bonus to the section's tap handler. A
 * new list or sign-in needs a new section.
 */
#include "app/shop/screen/bonus_section.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/screen/bonus_card.h"
#include "app/shop/screen/bonus_texts.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <nlohmann/json.hpp>

#include <QVBoxLayout>

namespace nimbara {

Json BonusSection::shownBonuses(const Json& bonuses) {
    Json shares = Json::array();
    Json others = Json::array();
    // Anything but a list counts as empty, which leads the constructor to the line saying there
    // are none.
    if (!bonuses.is_array()) return shares;
    for (const Json& bonus : bonuses) {
        if (!bonus.is_object()) continue;
        const QString name = BonusFields::of(bonus).name;
        if (name == QLatin1String("refer_bonus")) continue;
        (name == QLatin1String("share_bonus") ? shares : others).push_back(bonus);
    }
    // The entries are copies made above, so moving them leaves the caller's list untouched.
    for (Json& bonus : others) shares.push_back(std::move(bonus));
    return shares;
}

BonusSection::BonusSection(bool signedIn, bool loading, const Json& bonuses, Tap onTap, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("shop-bonus-cards"));
    const AppTheme& theme = AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(ResponsiveMetrics::scaled(12)));
    const auto framed = [&](QWidget* inside) {
        inside->setMinimumHeight(int(ResponsiveMetrics::scaled(80)));
        inside->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 16px;")
                                  .arg(shopview::css(AppTheme::withOpacity(theme.outline, 0.3))));
        column->addWidget(inside);
    };
    // Loading wins over the list: bonuses passed along with it are not looked at, and cards()
    // stays empty.
    if (loading) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("shop-bonus-loading"));
        auto* inner = new QVBoxLayout(box);
        inner->addWidget(new LoadingSpinner(20, std::nullopt, 2.5, box), 0, Qt::AlignCenter);
        framed(box);
        return;
    }
    const Json shown = shownBonuses(bonuses);
    if (shown.empty()) {
        auto* none = new TextLabel(AppLocalizations::of(this)->noBonusesAvailable(), this);
        none->setObjectName(QStringLiteral("shop-no-bonuses"));
        none->setAlignment(Qt::AlignCenter);
        none->setColor(theme.onSurfaceVariant);
        framed(none);
        return;
    }
    for (const Json& bonus : shown) {
        // The callback holds its own copies of the handler and the bonus. The list walked here
        // ends with the constructor, so a reference to its entry would dangle by the time of a
        // tap.
        auto* card = new BonusCard(bonus, signedIn, [onTap, bonus] {
            if (onTap) onTap(bonus);
        }, this);
        card->setObjectName(QStringLiteral("shop-bonus-") + BonusFields::of(bonus).name);
        column->addWidget(card);
        cards_ << card;
    }
}

}  // namespace nimbara
