/*
 * Lays out a title and a subtitle in a column that takes the spare width, followed by the given
 * views at their own size. The constructor builds the row once; restyle() then sets just fonts and
 * colours, at the end of construction and on each restyle event.
 */
#include "app/shell/ui/views/page_header.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shell/ui/theme/view_restyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nimbara {

PageHeader::PageHeader(const QString& title, const QString& subtitle, const QList<QWidget*>& trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // An empty text gets no label at all, so its pointer stays null and restyle() has to check it.
    // Without a title the 4 px gap is left out too.
    if (!title.isEmpty()) {
        title_ = new TextLabel(title);
        title_->setWordWrap(true);
        column->addWidget(title_);
    }
    if (!subtitle.isEmpty()) {
        if (title_) column->addSpacing(4);
        subtitle_ = new TextLabel(subtitle);
        subtitle_->setWordWrap(true);
        column->addWidget(subtitle_);
    }
    row->addLayout(column, 1);
    // Adding a view to the layout makes it a child of the header, which then owns it.
    for (QWidget* w : trailing) row->addWidget(w, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    restyle();
}

bool PageHeader::event(QEvent* e) {
    if (isRestyleEvent(e)) restyle();
    return QWidget::event(e);
}

void PageHeader::restyle() {
    const AppTheme& theme = AppTheme::of(this);
    if (title_) {
        title_->setFont(theme.font(AppTheme::TextStyle::titleLarge, 0, 700));
        title_->setColor(theme.onSurface);
    }
    if (subtitle_) {
        subtitle_->setFont(theme.font(AppTheme::TextStyle::bodySmall));
        subtitle_->setColor(theme.onSurfaceVariant);
    }
}

}  // namespace nimbara
