#include "app/shell/ui/views/section_stack.h"

#include <QVBoxLayout>

namespace nimbara {

SectionStack::SectionStack(QWidget* lead, QWidget* middle, QWidget* last, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    lead->setMaximumWidth(kLeadMaxWidth);
    column->addWidget(lead, 0, Qt::AlignLeading);
    column->addWidget(middle);
    column->addWidget(last);
}

}  // namespace nimbara
