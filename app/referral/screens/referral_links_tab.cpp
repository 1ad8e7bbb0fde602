/*
 * Lays out the member's referral code, tier badge, link rows and poster from the provider's values
 * at construction. ReferralLinksTab measures the window once, picks a row or a stack, and places
 * the code card first and the poster after it, if one can be built. The code card shows the code
 * box and badge for whatever code it gets, then adds link rows if the code passes
 * isUsableReferralCode. Nothing here listens to the provider, so a changed code, tier or window
 * width needs new widgets.
 */
#include "app/referral/screens/referral_links_tab.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/referral/links/referral_links.h"
#include "app/referral/poster/referral_link_row.h"
#include "app/referral/poster/referral_poster_card.h"
#include "app/referral/poster/referral_share_actions.h"
#include "app/referral/screens/referral_view_kit.h"
#include "app/referral/screens/tier_ladder_view.h"
#include "app/referral/tiers/tier_styles.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace nimbara {

namespace {

using referral_kit::sc;

// A design length, put through sc() before use; the breakpoint below is compared with the window's
// width unscaled.
constexpr double kPosterCardWidth = 360;
// Below this width the poster card goes under the code card.
constexpr double kSideBySideWidth = 720;

// The tier badge: a teal disc with the tier's icon and name.
class TierBadge final : public QWidget {
public:
    // Equal stretches above and below centre the icon and name vertically. Tiers count from 1 and
    // styles from 0, so tier 3 takes style 2, and a tier of 0 or less takes style 0, like tier 1.
    TierBadge(const AppLocalizations& texts, qint64 tier, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("referral-tier-badge"));
        // Clamped before the step down: the service's tier may be any 64-bit number.
        const TierStyle& style = TierStyle::at(std::max<qint64>(tier, 1) - 1);
        const int side = qRound(sc(80));
        setFixedSize(side, side);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(qRound(sc(6)), 0, qRound(sc(6)), 0);
        column->setSpacing(qRound(sc(4)));
        column->addStretch(1);
        auto* icon = new IconView(TierLadderView::tierIcon(QString::fromLatin1(style.icon)), sc(32), this);
        icon->setColor(Qt::white);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* name = referral_kit::label(TierStyle::displayName(texts, QString::fromLatin1(style.name)), this, 11, 700,
                                         Qt::white);
        name->setObjectName(QStringLiteral("referral-tier-name"));
        name->setAlignment(Qt::AlignCenter);
        column->addWidget(name);
        column->addStretch(1);
    }

protected:
    // Paints the disc under the icon and label, because Qt draws children after their parent.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, QColor(0x15, 0x9E, 0x9A));
        fill.setColorAt(1, QColor(0x13, 0x79, 0x5B));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
    }
};

}  // namespace

ReferralCodeCard::ReferralCodeCard(const AppLocalizations& texts, const ApiProvider& holder, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("referral-code-card"));
    const AppTheme& theme = AppTheme::of(parent);
    const QColor teal = ReferralLinkRow::ink(theme);
    const QString code = holder.referralCode();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(qRound(sc(16)));
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(referral_kit::label(texts.yourReferralCode(), this, 14, 500, AppTheme::withOpacity(theme.onSurface, 0.7)));
    left->addSpacing(qRound(sc(12)));
    QFrame* box = referral_kit::box(this, QStringLiteral("referral-code-box"), AppTheme::withOpacity(teal, 0.04),
                                    AppTheme::withOpacity(teal, 0.25), sc(12));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(qRound(sc(16)), qRound(sc(12)), qRound(sc(12)), qRound(sc(12)));
    boxRow->setSpacing(qRound(sc(8)));
    auto* shown = new QLabel(box);
    shown->setObjectName(QStringLiteral("referral-code"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(qRound(ResponsiveMetrics::fontSize(20)));
    mono.setWeight(QFont::Bold);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    shown->setFont(mono);
    shown->setTextFormat(Qt::PlainText);
    // Ignored takes the text's width out of the layout's sum, so a long code is cut off instead of
    // widening the card. The stretch of 1 below gives the label the room the copy button leaves.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, teal);
    shown->setPalette(palette);
    shown->setText(code);
    shown->setAccessibleName(code);
    boxRow->addWidget(shown, 1);
    auto* copy = new QToolButton(box);
    copy->setObjectName(QStringLiteral("referral-code-copy"));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setToolTip(texts.copyButton());
    copy->setAccessibleName(texts.copyButton());
    const int side = qRound(sc(28));
    copy->setFixedSize(side, side);
    auto* glyph = new IconView(AppIcons::copyIcon, sc(20), copy);
    glyph->setColor(teal);
    // The glyph covers the button, so without this it would be the mouse target in the button's
    // place. It is placed by hand, as the button has no layout.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    glyph->setGeometry(0, 0, side, side);
    // The slot reads the text at click time through a QPointer, which turns null if the label is
    // destroyed first, where a plain pointer would dangle. With `this` as context the connection
    // ends with the card.
    QPointer<QLabel> label(shown);
    connect(copy, &QToolButton::clicked, this, [this, label] {
        if (label) copyReferralCode(this, label->text());
    });
    boxRow->addWidget(copy, 0, Qt::AlignVCenter);
    left->addWidget(box);
    top->addLayout(left, 1);
    top->addWidget(new TierBadge(texts, holder.affiliateTier(), this), 0, Qt::AlignTop);
    column->addLayout(top);

    // Stops with the code box and badge in place, since the rows below need a code their links can
    // carry.
    if (!isUsableReferralCode(code)) return;
    // With no configured domain, or when the builder returns an empty link, the short row is left
    // out and the general row below still follows.
    if (const std::optional<QString> domain = configuredShortDomain(&holder)) {
        const QString shortLink = buildShortReferralLink(code, *domain);
        if (!shortLink.isEmpty()) {
            column->addSpacing(qRound(sc(20)));
            column->addWidget(new ReferralLinkRow(texts, code, shortLink, texts.shortLinkTitle(),
                                                  texts.spareDomainLinkDescription(), this));
        }
    }
    column->addSpacing(qRound(sc(20)));
    column->addWidget(new ReferralLinkRow(texts, code, {}, {}, {}, this));
}

ReferralLinksTab::ReferralLinksTab(const AppLocalizations& texts, const ApiProvider& holder, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("referral-links-tab"));
    setAutoFillBackground(false);
    // Read once: at 719 the poster goes below the code card, at 720 beside it.
    const bool wide = ResponsiveMetrics::width() >= kSideBySideWidth;
    auto* row = new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(sc(16)));
    row->addWidget(new ReferralCodeCard(texts, holder, this), 1, Qt::AlignTop);
    // A null poster leaves the code card alone in the layout.
    if (ReferralPosterCard* poster = ReferralPosterCard::build(texts, &holder, holder.referralCode(), this)) {
        poster->setMaximumWidth(qRound(sc(kPosterCardWidth)));
        row->addWidget(poster, wide ? 0 : 1, wide ? Qt::AlignTop : Qt::AlignTop | Qt::AlignHCenter);
        // Beside the code card the poster is pinned to its width, and the stretch of 1 hands the
        // rest to the code card. Stacked, it has just the maximum and can shrink with a narrower
        // window.
        if (wide) poster->setFixedWidth(qRound(sc(kPosterCardWidth)));
    }
}

}  // namespace nimbara
