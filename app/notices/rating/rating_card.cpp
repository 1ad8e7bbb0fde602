/*
 * Lets the user rate the speed with a row of stars in a sheet, sending the choice as soon as a
 * star is tapped. load() fetches the earlier rating and finishLoad() puts it on the stars; rate()
 * sends a new one and finishRating() either closes the sheet with thanks or frees the stars again.
 * rating_, loading_ and submitting_ hold the whole state, and restyle() carries it to the widgets.
 * The waiting is done in coroutines that reach the card through a guarded pointer, as it may be
 * closed meanwhile.
 */
#include "app/notices/rating/rating_card.h"

#include "app/account/state/api_provider.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/navigation/page_plugins.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_haptics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/loading_spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace nimbara {

namespace {

using RM = ResponsiveMetrics;

const QColor kAmber(0xFF, 0xC1, 0x07);

QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// The catalogue of the view, English when none is set.
std::shared_ptr<const AppLocalizations> textsOf(const QWidget* view) { return AppLocalizations::ofOrEnglish(view); }

// The short bar at the top of the sheet.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent) : QWidget(parent) { setFixedSize(qRound(RM::scaled(40)), qRound(RM::scaled(4))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::of(this).onSurface, 0.25));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

}  // namespace

RatingCard::RatingCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rating-card"));
    const auto t = textsOf(this);
    auto* column = new QVBoxLayout(this);
    const int side = qRound(RM::scaled(20));
    column->setContentsMargins(side, qRound(RM::scaled(12)), side, qRound(RM::scaled(24)));
    column->setSpacing(qRound(RM::scaled(16)));
    column->addWidget(new DragHandle(this), 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    header->setSpacing(qRound(RM::scaled(10)));
    speed_ = new IconView(kSpeedGlyph, RM::iconSize(22), this);
    header->addWidget(speed_);
    auto* title = new QLabel(t->rateTheSpeed(), this);
    title->setObjectName(QStringLiteral("rating-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(AppTheme::of(this).font(AppTheme::TextStyle::titleLarge, RM::fontSize(20), QFont::DemiBold));
    header->addWidget(title, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("rating-close"));
    close_->setAutoRaise(true);
    close_->setToolTip(t->closeButton());
    close_->setFont(kCloseGlyph.font(RM::iconSize(18)));
    close_->setText(kCloseGlyph.text());
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, [this] {
        // The sheet is not dismissed from here while a rating is being sent, so its outcome can
        // still be shown on the card.
        if (submitting_) return;
        if (ModalSheet* sheet = ModalSheet::of(this)) sheet->dismiss();
    });
    header->addWidget(close_);
    column->addLayout(header);

    spinner_ = new LoadingSpinner(RM::scaled(28), std::nullopt, 3, this);
    spinner_->setObjectName(QStringLiteral("rating-loading"));
    column->addWidget(spinner_, 0, Qt::AlignHCenter);

    starRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(starRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(RM::scaled(6)));
    row->addStretch(1);
    for (int i = 0; i < kStars; ++i) {
        auto* star = new QToolButton(starRow_);
        star->setObjectName(QStringLiteral("rating-star-%1").arg(i + 1));
        star->setAutoRaise(true);
        star->setCursor(Qt::PointingHandCursor);
        star->setFixedSize(qRound(RM::scaled(48)), qRound(RM::scaled(48)));
        // A copy for the callback, counted from 1, while the array counts from 0: the button at
        // index 2 sends 3.
        const int value = i + 1;
        connect(star, &QToolButton::clicked, this, [this, value] { rate(value); });
        stars_[static_cast<std::size_t>(i)] = star;
        row->addWidget(star);
    }
    row->addStretch(1);
    column->addWidget(starRow_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("rating-progress"));
    // An empty range makes the bar a busy indicator, as there is no measure of how far the call
    // has come.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(3);
    column->addWidget(progress_);
    column->addStretch(1);

    // Has to come after all the widgets are made, since it touches each of the stored ones. The
    // timer below is tied to the card, so it does not fire if the card is destroyed first.
    restyle();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { load(); });
}

ModalSheet* RatingCard::show(QWidget* context) { return ModalSheet::present(context, new RatingCard); }

QSize RatingCard::sizeHint() const {
    // Room for the progress bar too, so the sheet keeps its height while sending.
    const QSize hint = QWidget::sizeHint();
    // A minimum only: where the scaled value is 200, a hint of 170 becomes 200 and one of 240
    // stays.
    return QSize(hint.width(), std::max(hint.height(), qRound(RM::scaled(200))));
}

bool RatingCard::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void RatingCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    BoxPainter::topRoundedBox(p, QRectF(rect()), RM::scaled(24), AppTheme::of(this).background);
}

// Carries the state to the widgets, so each change of rating_, loading_ or submitting_ has to be
// followed by a call. It is also run when the look changes, and can be repeated without harm
// because it sets every value anew.
void RatingCard::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    speed_->setColor(theme.primary);
    close_->setEnabled(!submitting_);
    close_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }")
                              .arg(css(AppTheme::withOpacity(theme.onSurface, submitting_ ? 0.3 : 0.7))));
    spinner_->setVisible(loading_);
    starRow_->setVisible(!loading_);
    for (int i = 0; i < kStars; ++i) {
        QToolButton* star = stars_[static_cast<std::size_t>(i)];
        // With a rating of 3 the buttons at indexes 0 to 2 are filled and the rest empty; a rating
        // of 0 fills none.
        const bool filled = rating_ >= i + 1;
        const IconGlyph glyph = filled ? kStarGlyph : kEmptyStarGlyph;
        star->setFont(glyph.font(RM::iconSize(40)));
        star->setText(glyph.text());
        star->setEnabled(!submitting_);
        const QColor colour = filled ? kAmber : AppTheme::withOpacity(theme.onSurface, 0.35);
        // While sending, the star keeps its colour at 0.7 of its opacity: an empty one goes from
        // 0.35 to about 0.245.
        star->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
                                .arg(css(submitting_ ? AppTheme::withOpacity(colour, colour.alphaF() * 0.7) : colour)));
    }
    progress_->setVisible(submitting_);
}

// Without a holder the load still ends, with 0 stars, so the spinner makes way for the row.
void RatingCard::load() {
    QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    if (!holder) {
        finishLoad(0);
        return;
    }
    runLoad(QPointer<RatingCard>(this), holder);
}

// Both pointers are taken by value and the card is used only after the wait and a check. A failed
// call gives 0, the same as no rating yet.
QCoro::Task<> RatingCard::runLoad(QPointer<RatingCard> card, QPointer<ApiProvider> holder) {
    int stars = 0;
    try {
        auto call = holder->loadMyRating();
        const std::optional<qint64> mine = co_await std::move(call);
        // Limited while still 64 bits wide, so a huge value becomes kStars instead of wrapping in
        // the cast to int, and a negative one becomes 0.
        stars = mine ? static_cast<int>(std::clamp<qint64>(*mine, 0, kStars)) : 0;
    } catch (const std::exception&) {
        stars = 0;
    }
    if (card) card->finishLoad(stars);
}

void RatingCard::finishLoad(int stars) {
    // A tap made while the rating loaded wins.
    if (!submitting_) rating_ = stars;
    loading_ = false;
    restyle();
}

// Shows the chosen stars at once, before the service answers. submitting_ is set before the call,
// so further taps return at the first line until finishRating() clears it.
void RatingCard::rate(int stars) {
    if (submitting_ || stars < 1 || stars > kStars) return;
    ViewHaptics::playTap();
    rating_ = stars;
    submitting_ = true;
    restyle();
    QPointer<ApiProvider> holder = lookupApiProvider<ApiProvider>(this);
    if (!holder) {
        finishRating(false);
        return;
    }
    runRating(QPointer<RatingCard>(this), holder, stars);
}

// A refusal and an exception both reach finishRating() as false, so there is one path for failure.
// If the card has gone, the outcome is dropped.
QCoro::Task<> RatingCard::runRating(QPointer<RatingCard> card, QPointer<ApiProvider> holder, int stars) {
    bool taken = false;
    try {
        auto call = holder->submitRating(stars);
        taken = co_await std::move(call);
    } catch (const std::exception&) {
        taken = false;
    }
    if (card) card->finishRating(taken);
}

void RatingCard::finishRating(bool taken) {
    const auto t = textsOf(this);
    if (!taken) {
        // The stars stay as tapped, as rating_ is kept, and become active again for another try.
        submitting_ = false;
        restyle();
        showErrorToast(this, t->ratingSubmitFailed());
        return;
    }
    ViewHaptics::playTap();
    // The message goes to the window the sheet covered, which outlives the card.
    ModalSheet* sheet = ModalSheet::of(this);
    // The texts and the covered window are fetched before the sheet closes, while the card can
    // still be asked for them. Outside a sheet the card's own window takes the message.
    // submitting_ stays true on this path, so the stars and the close button remain disabled as
    // the sheet goes.
    QPointer<QWidget> cover = sheet ? sheet->parentWidget() : window();
    const QString thanks = t->ratingThanks();
    if (sheet) sheet->closeWith(true);
    showSuccessToast(cover.data(), thanks);
}

// Registers the card as the page plugin for ratings, so pages can open it through PagePlugins
// without knowing this class. It has to run before openRating is first used; running it again sets
// the same behaviour.
void RatingCard::install() {
    PagePlugins::instance().openRating = [](QWidget* context) { show(context); };
}

}  // namespace nimbara
