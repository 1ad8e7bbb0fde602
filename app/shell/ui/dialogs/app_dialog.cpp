/*
 * Builds a dialog as one column of handle, header, divider, content and action bar, and runs it as
 * a modal sheet. The constructor only arranges the pieces; restyle() gives them their sizes, fonts
 * and colours, and runs again on each restyle event and when a leading action is added.
 * showAppDialog() ties it together: it creates the dialog, adds the optional second action,
 * presents the sheet and suspends until the sheet has a result.
 */
#include "app/shell/ui/dialogs/app_dialog.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/painters/box_painter.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/views/elided_label.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

// The drag handle: a short bar with fully rounded ends in the accent colour.
class AppDialog::Handle : public QWidget {
public:
    // Mouse events pass through the bar to the dialog beneath it.
    explicit Handle(AppDialog* dialog) : dialog_(dialog) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Half the height as radius makes the ends full semicircles: a bar 4 px high gets radius
        // 2.
        const double r = height() / 2.0;
        BoxPainter::box(p, QRectF(rect()), r, AppTheme::withOpacity(dialog_->accent(), 0.30));
    }

private:
    AppDialog* dialog_;
};

// The bar under the content: page background with a faint top border.
class AppDialog::ActionBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::of(this);
        QPainter p(this);
        p.fillRect(rect(), theme.background);
        p.fillRect(QRect(0, 0, width(), 1), AppTheme::withOpacity(theme.outline, 0.10));
    }
};

// A null `content` is replaced by an empty widget, so content_ can be used without a check;
// `action` may stay null and then the bar has no main button. The layouts reparent the widgets to
// the dialog and own the spacers.
AppDialog::AppDialog(const QString& title, IconGlyph icon, QWidget* content, DialogAction* action,
                     std::optional<QColor> accent, QWidget* parent)
    : QWidget(parent),
      accent_(accent),
      aboveHandle_(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed)),
      handle_(new Handle(this)),
      belowHandle_(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed)),
      header_(new QWidget),
      icon_(new IconView(icon)),
      iconGap_(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum)),
      title_(new ElidedLabel(title)),
      belowHeader_(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed)),
      divider_(new QWidget),
      content_(content ? content : new QWidget),
      actionBar_(new ActionBar),
      action_(action) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addItem(aboveHandle_);
    column->addWidget(handle_, 0, Qt::AlignHCenter);
    column->addItem(belowHandle_);

    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setSpacing(0);
    headerRow->addWidget(icon_, 0, Qt::AlignVCenter);
    headerRow->addItem(iconGap_);
    headerRow->addWidget(title_, 1, Qt::AlignVCenter);
    column->addWidget(header_);
    column->addItem(belowHeader_);

    divider_->setFixedHeight(1);
    divider_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(divider_);

    // The only stretch in the column: the content takes the height the other rows leave.
    column->addWidget(content_, 1);

    auto* bar = new QHBoxLayout(actionBar_);
    bar->setSpacing(0);
    if (action_) bar->addWidget(action_, 1);
    column->addWidget(actionBar_);
    // restyle() reaches into the header's and the bar's layouts, so it must come after both are
    // built. Until it runs the spacers have no size.
    restyle();
}

// A null action, or a second call once one is set, does nothing, which lets showAppDialog() pass
// its optional argument straight on.
void AppDialog::setLeadingAction(DialogAction* action) {
    if (!action || leading_) return;
    leading_ = action;
    auto* bar = static_cast<QHBoxLayout*>(actionBar_->layout());
    // It takes what its label needs; the main action the rest, so a long main label
    // ("Send to all users" in a long language) is not cut on a narrow window.
    leading_->setSizePolicy(QSizePolicy::Minimum, leading_->sizePolicy().verticalPolicy());
    // Index 0 puts it ahead of the main action, and stretch 0 against the main action's 1 leaves
    // the spare width to the latter.
    bar->insertWidget(0, leading_, 0);
    // The gap between the two buttons depends on leading_, so it has to be worked out again.
    restyle();
}

// A window 800 px high gives a sheet of 560 px.
int AppDialog::heightFor(QSize window) {
    return qRound(kHeightFactor * window.height());
}

// Looked up on each call, not stored, so a dialog without its own accent follows a change of
// theme.
QColor AppDialog::accent() const {
    return accent_.value_or(AppTheme::of(this).primary);
}

QSize AppDialog::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), qRound(kHeightFactor * RM::height()));
}

bool AppDialog::event(QEvent* e) {
    // The new metrics are in place before the base class handles the event.
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void AppDialog::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    const QColor accentColour = accent();
    // changeSize() does not tell the layout that a spacer changed; the invalidate() calls at the
    // end do that, and without them the old gaps could remain.
    aboveHandle_->changeSize(0, qRound(RM::scaled(12)), QSizePolicy::Minimum, QSizePolicy::Fixed);
    // At least 1 px each way, so that a small scale cannot round the handle away.
    handle_->setFixedSize(qMax(1, qRound(RM::scaled(40))), qMax(1, qRound(RM::scaled(4))));
    belowHandle_->changeSize(0, qRound(RM::scaled(20)), QSizePolicy::Minimum, QSizePolicy::Fixed);
    const int side = qRound(RM::scaled(24));
    header_->layout()->setContentsMargins(side, 0, side, 0);
    icon_->setIconSize(RM::iconSize(24));
    icon_->setColor(accentColour);
    iconGap_->changeSize(qRound(RM::scaled(12)), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    title_->setFont(theme.font(AppTheme::TextStyle::titleLarge, RM::fontSize(22), 700));
    title_->setColor(theme.onSurface);
    belowHeader_->changeSize(0, qRound(RM::scaled(24)), QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A plain QWidget paints no background of its own; with auto-fill it paints the palette's
    // Window colour set below.
    divider_->setAutoFillBackground(true);
    QPalette dp = divider_->palette();
    dp.setColor(QPalette::Window, AppTheme::withOpacity(accentColour, 0.15));
    divider_->setPalette(dp);
    const QMarginsF pad = RM::allPadding(16);
    actionBar_->layout()->setContentsMargins(qRound(pad.left()), qRound(pad.top()), qRound(pad.right()),
                                             qRound(pad.bottom()));
    // With a single button there is nothing to separate, so the spacing is 0.
    actionBar_->layout()->setSpacing(leading_ ? qRound(RM::scaled(12)) : 0);
    layout()->invalidate();
    header_->layout()->invalidate();
    update();
}

void AppDialog::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    QPainter p(this);
    // Only the top corners are rounded.
    BoxPainter::topRoundedBox(p, QRectF(rect()), RM::scaled(24), theme.background);
}

// The title and accent are taken by value because a coroutine's reference parameters could dangle
// once it suspends. `context` is used only before the wait.
QCoro::Task<QVariant> showAppDialog(QWidget* context, QString title, IconGlyph icon, QWidget* content,
                                    DialogAction* action, std::optional<QColor> accent, DialogAction* leading) {
    auto* dialog = new AppDialog(title, icon, content, action, accent);
    // Added before the sheet is presented, so the first layout already has both buttons.
    dialog->setLeadingAction(leading);
    ModalSheet* sheet = ModalSheet::present(context, dialog, &AppDialog::heightFor);
    // A named local lives in the coroutine's frame and so lasts through the suspension.
    ModalSheet::ResultAwaiter awaiter = sheet->result();
    co_return co_await awaiter;
}

}  // namespace nimbara
