/*
 * Builds a page from a floating back button, a header and empty space below. retitle() makes a new
 * header at construction and on each language change, and relayout() sets the scaled margins and
 * spacing. Whether the back button shows is decided on each Show event, from the parents the page
 * has then.
 */
#include "app/shell/root/placeholder_page.h"

#include "app/shell/root/navigation_shell.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/theme/view_restyle.h"
#include "app/shell/ui/views/floating_back_button.h"
#include "app/shell/ui/views/page_header.h"
#include "app/shell/ui/views/page_scaffold.h"
#include "app/shell/ui/views/text_label.h"

#include <QVBoxLayout>

namespace nimbara {

using RM = ResponsiveMetrics;

// `title` is kept and called again at each language change, so whatever it captures must live as
// long as the page. An empty function is allowed and gives an empty title.
PlaceholderPage::PlaceholderPage(TitleText title, QWidget* parent) : QWidget(parent), titleText_(std::move(title)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget;
    auto* layout = new QVBoxLayout(column_);
    layout->setSpacing(0);
    back_ = new FloatingBackButton([] {
        AppNavigator* navigator = AppNavigator::instance();
        if (!navigator) return;
        if (!navigator->pop()) navigator->go(QStringLiteral("/dashboard"));
    });
    back_->setObjectName(QStringLiteral("placeholder-back"));
    layout->addWidget(back_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    outer->addWidget(new PageScaffold(column_));
    retitle();
    relayout();
    // With `this` as context the connection ends with the page.
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { retitle(); });
}

QString PlaceholderPage::title() const { return header_ && header_->titleLabel() ? header_->titleLabel()->plainText() : QString(); }

bool PlaceholderPage::event(QEvent* e) {
    if (e->type() == metricsChangedEventType()) relayout();
    if (e->type() == QEvent::Show) {
        // Outside the shell a page has no other way out: back pops, or goes to the
        // dashboard when nothing is below.
        bool inShell = false;
        for (QWidget* w = parentWidget(); w && !inShell; w = w->parentWidget()) inShell = qobject_cast<NavigationShell*>(w);
        back_->setVisible(!inShell);
    }
    return QWidget::event(e);
}

void PlaceholderPage::retitle() {
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    auto* header = new PageHeader(titleText_ ? titleText_(AppLocalizations::of(this).get()) : QString());
    header->setObjectName(QStringLiteral("placeholder-title"));
    if (header_) {
        delete layout->replaceWidget(header_, header);  // the old header's layout item, now ours
        // Already out of the layout, but still a child of column_ until the event loop deletes it.
        header_->deleteLater();
    } else {
        // First call only: index 1 lies between the back button and the stretch.
        layout->insertWidget(1, header);
    }
    header_ = header;
}

void PlaceholderPage::relayout() {
    const double inset = RM::scaled(RM::isDesktop() ? 32 : 20);
    column_->layout()->setContentsMargins(int(inset), int(inset), int(inset), int(inset));
    column_->layout()->setSpacing(int(RM::scaled(16)));
}

}  // namespace nimbara
