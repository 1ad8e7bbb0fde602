/*
 * Builds a centred column of icon, message, location and button inside a PageScaffold and keeps
 * its look in step with the theme. The texts are chosen once, in the constructor; label fonts,
 * colours and the column's spacing are set by restyle(), which runs at the end of construction and
 * again on each restyle event. A restyle therefore changes no text and creates no widget.
 */
#include "app/root/view/router_error_page.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/root/view/app_router.h"
#include "app/shell/ui/theme/app_icons.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/icon_view.h"
#include "app/shell/ui/views/page_scaffold.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/text_label.h"

#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

RouterErrorPage::RouterErrorPage(const QString& problem, const QString& location, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget;
    column_->setMaximumWidth(480);
    auto* layout = new QVBoxLayout(column_);
    auto* icon = new IconView(AppIcons::warningIcon, 40);
    // Without a catalogue the page still works: the problem is shown as it was passed in and the
    // button falls back to its English label.
    const auto catalogue = AppLocalizations::of(this);
    // The router names its problems in English; the one a user can meet is shown in
    // the app's language.
    problem_ = new TextLabel(catalogue && problem == AppRouter::kNotFoundText ? catalogue->pageNotFound() : problem);
    problem_->setAlignment(Qt::AlignCenter);
    problem_->setWordWrap(true);
    location_ = new TextLabel(location);
    location_->setAlignment(Qt::AlignCenter);
    location_->setWordWrap(true);
    location_->setObjectName(QStringLiteral("router-error-location"));
    auto* home = new PrimaryButton(catalogue ? catalogue->goToDashboard() : QStringLiteral("Go to Dashboard"),
                                   [] { navigateTo(QStringLiteral("/dashboard")); });
    home->setObjectName(QStringLiteral("router-error-home"));
    layout->addStretch(1);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(problem_);
    layout->addWidget(location_);
    layout->addWidget(home);
    layout->addStretch(1);

    auto* centre = new QWidget;
    auto* row = new QHBoxLayout(centre);
    // Stretches of 1, 4 and 1 give the column two thirds of the width until its maximum of 480 px
    // takes over: a row of 600 px, spacing aside, gives it 400.
    row->addStretch(1);
    row->addWidget(column_, 4);
    row->addStretch(1);
    outer->addWidget(new PageScaffold(centre));
    // Comes last because it uses both labels and the layout of column_.
    restyle();
}

// Returns the text on screen, which for an unknown route can be the translated message and not the
// string passed in.
QString RouterErrorPage::problem() const { return problem_->plainText(); }

bool RouterErrorPage::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void RouterErrorPage::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    problem_->setFont(theme.font(AppTheme::TextStyle::titleLarge, RM::fontSize(20), QFont::Bold));
    problem_->setColor(theme.onSurface);
    location_->setFont(theme.font(AppTheme::TextStyle::bodyMedium, RM::fontSize(13)));
    location_->setColor(theme.onSurfaceVariant);
    column_->layout()->setSpacing(int(RM::scaled(16)));
}

}  // namespace nimbara
