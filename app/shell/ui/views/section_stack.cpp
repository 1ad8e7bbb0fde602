#include "app/shell/ui/views/section_stack.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nimbara {

SectionStack::SectionStack(QWidget* lead, QWidget* middle, QWidget* last, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    // As wide as it may be up to the limit, then the rest of the row stays empty (on
    // the right, or on the left in a right-to-left layout).
    auto* leadRow = new QHBoxLayout;
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(0);
    lead->setMaximumWidth(kLeadMaxWidth);
    lead->setSizePolicy(QSizePolicy::Expanding, lead->sizePolicy().verticalPolicy());
    leadRow->addWidget(lead, 1);
    leadRow->addStretch(0);
    column->addLayout(leadRow);
    column->addWidget(middle);
    column->addWidget(last);
}

}  // namespace nimbara
