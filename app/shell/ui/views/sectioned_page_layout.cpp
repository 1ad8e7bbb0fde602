/*
 * Puts the given sections into a GapColumn, with the two panes nested in a TwoPaneLayout. A null
 * section gets an empty widget in its place, except the footer, which is left out.
 */
#include "app/shell/ui/views/sectioned_page_layout.h"

#include "app/shell/ui/views/gap_column.h"
#include "app/shell/ui/views/two_pane_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nimbara {

SectionedPageLayout::SectionedPageLayout(const Sections& s, QWidget* parent)
    : QWidget(parent),
      column_(new GapColumn({}, 16)),
      panes_(new TwoPaneLayout(s.startPane ? s.startPane : new QWidget, s.endPane ? s.endPane : new QWidget)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(column_);
    column_->addChild(s.lead ? s.lead : new QWidget);
    column_->addChild(s.body ? s.body : new QWidget);
    column_->addChild(panes_);
    if (s.footer) {
        auto* slot = new QWidget;
        auto* row = new QHBoxLayout(slot);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        s.footer->setMaximumWidth(kFooterMaxWidth);
        row->addWidget(s.footer, 1, Qt::AlignVCenter);
        // With a factor of 0 it takes just what the footer cannot use: 660 in a row 1000 wide.
        row->addStretch(0);
        column_->addChild(slot);
    }
}

}  // namespace nimbara
