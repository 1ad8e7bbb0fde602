/*
 * Decides whether a referral card is shown and with which link, then lays it out as a column of
 * title, poster and share button. The static build is the way in, since the constructor is
 * private: it reads the bonus days and the short domain from the holder and passes on finished
 * values. The poster's QR code and the share button then use the same link_, so the scanned and
 * the shared link cannot differ.
 */
#include "app/referral/poster/referral_poster_card.h"

#include "app/catalogue/app_localizations.h"
#include "app/referral/links/referral_links.h"
#include "app/referral/poster/referral_poster.h"
#include "app/referral/poster/referral_share_actions.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/icon_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace nimbara {

namespace {

// Used at full strength for the icon and thinned to 0.06 and 0.2 for the button's fill and border.
const QColor kShareTeal(0x13, 0x79, 0x5B);

double cardScaled(double x) { return ResponsiveMetrics::scaled(x); }

}  // namespace

// The test is written as !(days > 0) so that a NaN is turned away along with zero and negative
// values. The caller must be ready for null. A card that is made belongs to `parent` when one is
// given.
ReferralPosterCard* ReferralPosterCard::build(const AppLocalizations& texts, const ApiProvider* holder,
                                              const QString& code, QWidget* parent) {
    const double days = referBonusDays(holder);
    if (!(days > 0)) return nullptr;
    const std::optional<QString> domain = configuredShortDomain(holder);
    // A short link needs both a configured domain and a usable code. If either is missing, or the
    // short link comes out empty, the full link takes its place.
    const QString shortLink = domain && isUsableReferralCode(code) ? buildShortReferralLink(code, *domain) : QString();
    return new ReferralPosterCard(texts, code, shortLink.isEmpty() ? buildReferralLink(code) : shortLink, days, parent);
}

ReferralPosterCard::ReferralPosterCard(const AppLocalizations& texts, QString code, QString link, double days,
                                       QWidget* parent)
    : QWidget(parent), code_(std::move(code)), link_(std::move(link)) {
    setObjectName(QStringLiteral("referral-poster-card"));
    // Colours are read from the theme once, here, so a theme change shows when the card is built
    // anew.
    const AppTheme& theme = AppTheme::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QLabel(texts.referralPosterTitle(), this);
    title->setObjectName(QStringLiteral("referral-poster-title"));
    // Plain text keeps a catalogue string with markup-like characters from being read as rich
    // text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPixelSize(qRound(ResponsiveMetrics::fontSize(16)));
    font.setWeight(QFont::Bold);
    title->setFont(font);
    column->addWidget(title);
    column->addSpacing(qRound(cardScaled(20)));
    // Uses the members, as the parameters `code` and `link` were moved into them.
    auto* poster = new ReferralPoster(texts, code_, link_, days, this);
    column->addWidget(poster);
    column->addSpacing(qRound(cardScaled(20)));

    // The button has no text of its own: a QPushButton does not wrap its text, so an icon and a
    // wrapping label sit in a layout inside it.
    auto* share = new QPushButton(this);
    share->setObjectName(QStringLiteral("referral-poster-share"));
    share->setCursor(Qt::PointingHandCursor);
    share->setAccessibleName(texts.shareQrCodeHint());
    // HexArgb writes the alpha into the colour name; the plain form would drop it and give solid
    // teal.
    share->setStyleSheet(QStringLiteral("#referral-poster-share { background: %1; border: 1px solid %2; border-radius: %3px; "
                                        "text-align: left; }")
                             .arg(AppTheme::withOpacity(kShareTeal, 0.06).name(QColor::HexArgb),
                                  AppTheme::withOpacity(kShareTeal, 0.2).name(QColor::HexArgb))
                             .arg(qRound(cardScaled(12))));
    auto* row = new QHBoxLayout(share);
    row->setContentsMargins(qRound(cardScaled(14)), qRound(cardScaled(12)), qRound(cardScaled(14)), qRound(cardScaled(12)));
    row->setSpacing(qRound(cardScaled(12)));
    auto* icon = new IconView(AppIcons::shareIcon, cardScaled(20), share);
    icon->setColor(kShareTeal);
    // The icon, like the hint below, lets clicks fall through to the button it lies on.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* hint = new QLabel(texts.shareQrCodeHint(), share);
    hint->setObjectName(QStringLiteral("referral-poster-share-hint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont small = hint->font();
    small.setPixelSize(qRound(ResponsiveMetrics::fontSize(13)));
    hint->setFont(small);
    // Inside a styled button a palette is not heeded.
    hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                            .arg(AppTheme::withOpacity(theme.onSurface, 0.8).name(QColor::HexArgb)));
    row->addWidget(hint, 1);
    // A QPushButton takes its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the row could be squeezed.
    share->setMinimumHeight(row->sizeHint().height());
    // The handler runs a coroutine that may outlast the click, so it is given copies of the code
    // and link.
    QPointer<ReferralPosterCard> self(this);
    connect(share, &QPushButton::clicked, this, [self] {
        if (self) sharePoster(self, self->code_, self->link_);
    });
    column->addWidget(share);
}

}  // namespace nimbara
