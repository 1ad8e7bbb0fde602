/*
 * Builds the two earnings cards as plain widget trees from JSON the caller already holds; nothing
 * is loaded or kept here. The earnings card turns a period key into one figure, formats it and
 * shows it twice, and reports a new choice through the caller's callback. The history card counts
 * the entries, then lays out a row for each of the first ones with level, date and amount. Both
 * cards read their numbers through the same tolerant lookup, so incomplete data yields zeros and
 * blank dates rather than an error. Labels are filled once, so changed data or a changed period
 * needs a newly built card.
 */
#include "app/referral/screens/earnings_cards.h"

#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/referral/screens/referral_view_kit.h"
#include "app/referral/tiers/referral_levels.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shop/plans/format_money.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbara {

namespace {


// The type check comes before the conversion, so a figure sent as text, such as "250", counts as 0
// just like an absent one. Callers therefore can't tell a real zero from missing data.
qint64 statFigure(const Json& map, const char* key) {
    const Json* value = fields::find(map, key);
    return value && value->is_number() ? fields::truncateNumber(*value) : 0;
}

// Levels 1 to 3 have translated texts; any other value, 0 included, falls through to the general
// label of ReferralLevels.
QString levelLabel(const AppLocalizations& t, qint64 level) {
    if (level == 1) return t.downlineDepth1();
    if (level == 2) return t.downlineDepth2();
    if (level == 3) return t.downlineDepth3();
    return ReferralLevels::labelOf(level);
}

}  // namespace

// Just the exact key "month" selects the monthly figure. Every other string, not only "year",
// reads "total_earned".
qint64 EarningsCards::shownAmount(const Json& commissionStats, const QString& period) {
    return statFigure(commissionStats, period == QLatin1String("month") ? "this_month" : "total_earned");
}

// Gives up with an empty string at each step that fails: no field, a value that isn't a string, or
// text that doesn't parse. The type check must stay ahead of get, which throws on a value of
// another type.
QString EarningsCards::dateText(const AppLocalizations& t, const Json& entry) {
    const Json* created = fields::find(entry, "created_at");
    if (!created || !created->is_string()) return {};
    const auto moment = tryParseServiceTimestamp(QString::fromStdString(created->get<std::string>()));
    if (!moment) return {};
    // Converting to UTC before taking the date can move the day: 23:30 on 5 January at offset
    // -02:00 is 01:30 UTC on 6 January, so "6 Jan 2025" is shown in English.
    const QDate date = moment->toUTC().date();
    // The names are in calendar order because the month number picks the slot: QDate counts months
    // from 1, so May, month 5, reads index 4.
    const QString months[12] = {t.monthJan(), t.monthFeb(), t.monthMar(), t.monthApr(), t.monthMay(), t.monthJun(),
                                t.monthJul(), t.monthAug(), t.monthSep(), t.monthOct(), t.monthNov(), t.monthDec()};
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(months[date.month() - 1]).arg(date.year());
}

QWidget* EarningsCards::earningsCard(const AppLocalizations& t, const Json& stats, const QString& period,
                                     std::function<void(const QString&)> choosePeriod, QWidget* parent) {
    auto* card = referral_kit::box(parent, QStringLiteral("referral-earnings-card"), QColor(0x15, 0x9E, 0x9A),
                                   Qt::transparent, referral_kit::sc(20));
    // Setting a style sheet replaces the widget's earlier one, so the corner radius is given again
    // beside the gradient. The selector includes the object name because QLabel is itself a
    // QFrame; without the name the labels inside would be painted with the gradient too. Renaming
    // the card means changing the selector as well.
    card->setStyleSheet(QStringLiteral("QFrame#referral-earnings-card { border-radius: %1px; background: "
                                       "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #159E9A, stop:1 #075A4C); }")
                            .arg(qRound(referral_kit::sc(20))));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(referral_kit::sc(20), referral_kit::sc(20), referral_kit::sc(20), referral_kit::sc(20));
    layout->setSpacing(referral_kit::sc(8));
    auto* top = new QHBoxLayout;
    top->addWidget(referral_kit::label(t.totalEarningsLabel(), card, 14, 600, Qt::white), 1);
    auto* periods = new QComboBox(card);
    periods->setObjectName(QStringLiteral("referral-earnings-period"));
    // Each item carries the untranslated key as its data, so the callback receives "month" or
    // "year" whatever the language of the visible text.
    periods->addItem(t.periodMonth(), QStringLiteral("month"));
    periods->addItem(t.periodYear(), QStringLiteral("year"));
    periods->setCurrentIndex(period == QLatin1String("month") ? 0 : 1);
    // The activated signal comes from a user's choice and not from setCurrentIndex, so building
    // the card never calls back. It also fires when the current item is picked again. An empty
    // callback is skipped, since invoking an empty std::function throws.
    QObject::connect(periods, &QComboBox::activated, periods, [periods, choosePeriod](int index) {
        if (choosePeriod) choosePeriod(periods->itemData(index).toString());
    });
    top->addWidget(periods);
    layout->addLayout(top);
    const QString amount = formatMoney(static_cast<double>(shownAmount(stats, period)));
    auto* big = referral_kit::label(amount, card, 36, 700, Qt::white);
    big->setObjectName(QStringLiteral("referral-earnings-amount"));
    layout->addWidget(big);
    // The caption follows the same test as shownAmount, so text and figure agree: "month" gets the
    // monthly caption, anything else the total one.
    auto* caption = referral_kit::label(period == QLatin1String("month") ? t.thisMonth() : t.totalEarningsLabel(), card,
                                        12, 400, QColor(255, 255, 255, 200));
    caption->setObjectName(QStringLiteral("referral-earnings-caption"));
    layout->addWidget(caption, 0, Qt::AlignRight);
    auto* again = referral_kit::label(amount, card, 16, 700, Qt::white);
    again->setObjectName(QStringLiteral("referral-earnings-period-amount"));
    layout->addWidget(again, 0, Qt::AlignRight);
    return card;
}

// Entries are shown in the order they arrive, without sorting, so the caller's order decides which
// rows appear.
QWidget* EarningsCards::historyCard(const AppLocalizations& t, const Json& history, QWidget* parent) {
    const AppTheme& theme = AppTheme::of(parent);
    auto* card = referral_kit::box(parent, QStringLiteral("referral-history-card"), theme.surface,
                                   AppTheme::withOpacity(theme.primary, 0.12), referral_kit::sc(20));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(referral_kit::sc(20), referral_kit::sc(20), referral_kit::sc(20), referral_kit::sc(20));
    layout->setSpacing(referral_kit::sc(12));
    auto* header = new QHBoxLayout;
    header->addWidget(referral_kit::label(t.earningsHistory(), card, 16, 700), 1);
    // Anything but an array counts as empty. This matters because size() also gives a count for
    // other JSON kinds, for example 1 for a string, and the rows below index by position.
    const qint64 total = history.is_array() ? static_cast<qint64>(history.size()) : 0;
    auto* pill = referral_kit::box(card, QStringLiteral("referral-history-count-pill"),
                                   AppTheme::withOpacity(theme.primary, 0.1), Qt::transparent, referral_kit::sc(10));
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(referral_kit::sc(10), referral_kit::sc(3), referral_kit::sc(10), referral_kit::sc(3));
    // The pill shows the full count, not the number of rows: with 25 entries it reads 25 above 10
    // rows.
    auto* count = referral_kit::label(QString::number(total), pill, 12, 700, theme.primary);
    count->setObjectName(QStringLiteral("referral-history-count"));
    pillLayout->addWidget(count);
    header->addWidget(pill);
    layout->addLayout(header);
    // The header is already in place here, so an empty history still shows its title and a count
    // of 0 above the notice.
    if (total == 0) {
        auto* none = referral_kit::label(t.noTransactionsFound(), card, 14, 400,
                                         AppTheme::withOpacity(theme.onSurface, 0.5));
        none->setObjectName(QStringLiteral("referral-history-empty"));
        layout->addWidget(none, 0, Qt::AlignHCenter);
        return card;
    }
    const auto shown = std::min<qint64>(total, kShownRows);
    for (qint64 i = 0; i < shown; ++i) {
        const Json& entry = history[static_cast<std::size_t>(i)];
        // A level below 1 has no level colour and gets a faded text colour instead; its row is
        // still shown.
        const qint64 level = ReferralLevels::levelOfCommission(entry);
        const QColor colour = level >= 1 ? QColor::fromRgba(ReferralLevels::colourOf(level))
                                         : AppTheme::withOpacity(theme.onSurface, 0.5);
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("referral-history-row"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(referral_kit::sc(12));
        // The tint is a copy, so the circle's background drops to a tenth of the opacity while the
        // level text keeps the full colour.
        QColor tint = colour;
        tint.setAlphaF(0.1);
        const int d = qRound(referral_kit::sc(40));
        // A radius of half the fixed side makes the square box a circle: a side of 40 gives a
        // radius of 20.
        auto* circle = referral_kit::box(row, QStringLiteral("referral-history-level"), tint, Qt::transparent, d / 2.0);
        circle->setFixedSize(d, d);
        auto* circleLayout = new QHBoxLayout(circle);
        circleLayout->setContentsMargins(0, 0, 0, 0);
        auto* levelText = referral_kit::label(levelLabel(t, level), circle, 13, 700, colour);
        levelText->setObjectName(QStringLiteral("referral-history-level-label"));
        circleLayout->addWidget(levelText, 0, Qt::AlignCenter);
        rowLayout->addWidget(circle);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(referral_kit::sc(2));
        texts->addWidget(referral_kit::label(t.commissionEarned(), row, 14, 600));
        // An unreadable date leaves this label blank, and the row keeps its level and amount.
        auto* date = referral_kit::label(dateText(t, entry), row, 12, 400, AppTheme::withOpacity(theme.onSurface, 0.6));
        date->setObjectName(QStringLiteral("referral-history-date"));
        texts->addWidget(date);
        rowLayout->addLayout(texts, 1);
        // A missing or non-numeric amount is formatted as 0, so the entry stays visible and still
        // matches the count.
        auto* amount = referral_kit::label(QStringLiteral("+") + formatMoney(static_cast<double>(statFigure(entry, "amount"))),
                                           row, 15, 700, referral_kit::green());
        amount->setObjectName(QStringLiteral("referral-history-amount"));
        rowLayout->addWidget(amount);
        layout->addWidget(row);
    }
    return card;
}

}  // namespace nimbara
