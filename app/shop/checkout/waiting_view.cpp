/*
 * Centres a spinner above three text lines and shows or hides the lower two by their text. Whether
 * there is a note also decides the headline's look, so setLines runs restyle after changing the
 * texts, and restyle reads the note back from its label. Theme and size changes reach the same
 * restyle through event.
 */
#include "app/shop/checkout/waiting_view.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/loading_spinner.h"
#include "app/shell/ui/views/text_label.h"

#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

WaitingView::WaitingView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    spinner_ = new LoadingSpinner(40, std::nullopt, 4, this);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    headline_ = new TextLabel(QString(), this);
    note_ = new TextLabel(QString(), this);
    countdown_ = new TextLabel(QString(), this);
    countdown_->setObjectName(QStringLiteral("checkout-countdown"));
    for (TextLabel* line : {headline_, note_, countdown_}) {
        line->setAlignment(Qt::AlignHCenter);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    column->addStretch(1);
    restyle();
}

void WaitingView::setLines(const QString& headline, const QString& note, const QString& countdown) {
    // Compared before the labels are overwritten. The countdown is left out on purpose of the
    // test's result: it has no effect on the styling, so a ticking countdown does not restyle the
    // view each time.
    const bool changed = headline != headline_->plainText() || note != note_->plainText();
    headline_->setPlainText(headline);
    note_->setPlainText(note);
    countdown_->setPlainText(countdown);
    note_->setVisible(!note.isEmpty());
    countdown_->setVisible(!countdown.isEmpty());
    if (changed) restyle();
}

QString WaitingView::headline() const { return headline_->plainText(); }
QString WaitingView::note() const { return note_->plainText(); }
QString WaitingView::countdown() const { return countdown_->plainText(); }

bool WaitingView::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void WaitingView::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    static_cast<QVBoxLayout*>(layout())->setSpacing(qRound(RM::scaled(12)));
    const double side = RM::scaled(40);
    spinner_->setIndicatorSize(side);
    // Rounded up so that a fractional size is not cut off: 41.2 gets a 42 pixel square.
    spinner_->setFixedSize(qCeil(side), qCeil(side));
    // Only the note counts here, not the countdown. Without a note the headline is muted at size
    // 15 and normal weight; with one it is 17 and semi-bold.
    const bool alone = note_->plainText().isEmpty();
    headline_->setFont(theme.font(AppTheme::TextStyle::titleMedium, RM::fontSize(alone ? 15 : 17), alone ? QFont::Normal : QFont::DemiBold));
    headline_->setColor(alone ? theme.onSurfaceVariant : theme.onSurface);
    const QColor faint = AppTheme::withOpacity(theme.onSurface, 0.5);
    for (TextLabel* line : {note_, countdown_}) {
        line->setFont(theme.font(AppTheme::TextStyle::bodySmall, RM::fontSize(13)));
        line->setColor(faint);
    }
}

}  // namespace nimbara
