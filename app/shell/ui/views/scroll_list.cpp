/*
 * Stacks the given widgets in one column inside a scroll area and leaves the scroll physics to
 * AppScrollBehavior.
 */
#include "app/shell/ui/views/scroll_list.h"

#include <QVBoxLayout>

namespace nimbara {

ScrollList::ScrollList(const QList<QWidget*>& children, QMargins padding, std::optional<ScrollPhysics> physics,
                       QWidget* parent)
    : QScrollArea(parent), children_(children) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(padding);
    column->setSpacing(0);
    for (QWidget* child : children_) column->addWidget(child);
    // Takes up the spare height when the children are shorter than the viewport, so they stay at
    // the top.
    column->addStretch(1);
    setWidget(content);
    setWidgetResizable(true);
    content->setAutoFillBackground(false);  // setWidget() turned it on: let the page show through
    viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(this, physics);
}

}  // namespace nimbara
