#include "app/shell/ui/views/gap_column.h"

#include <QVBoxLayout>

namespace nimbara {

GapColumn::GapColumn(const QList<QWidget*>& children, double gap, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), gap_(gap) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (QWidget* child : children) addChild(child);
}

void GapColumn::addChild(QWidget* child) {
    // An explicit spacer rather than layout spacing: the gap stays even before a child
    // that is empty or hidden.
    if (!children_.isEmpty()) layout_->addSpacing(qRound(gap_));
    layout_->addWidget(child);
    children_.append(child);
}

}  // namespace nimbara
