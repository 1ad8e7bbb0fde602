#pragma once

#include "app/shell/ui/views/app_scroll_behavior.h"

#include <QList>
#include <QMargins>
#include <QScrollArea>

#include <optional>

namespace nimbara {

// A vertical scrolling list of `children` inside `padding`, with the given physics
// or the app's.
class ScrollList : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollList(const QList<QWidget*>& children, QMargins padding = {},
                        std::optional<ScrollPhysics> physics = std::nullopt, QWidget* parent = nullptr);

    const QList<QWidget*>& items() const { return children_; }

private:
    QList<QWidget*> children_;
};

}  // namespace nimbara
