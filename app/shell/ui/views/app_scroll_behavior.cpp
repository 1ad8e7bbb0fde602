/*
 * Sets up a scroll area's frame, scroll bars and touch scrolling from one physics value, and lets
 * that value be read back. apply() settles the value, stores it on the area as a dynamic property,
 * then either shuts out wheel and touch or grabs the touch gesture and tunes the viewport's
 * QScroller. physicsOf() reads the same property, so the area itself carries the state. Here
 * clamping and alwaysScrollable are set up alike; code that must tell them apart asks physicsOf().
 */
#include "app/shell/ui/views/app_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QVariant>

namespace nimbara {

namespace {

constexpr const char* kPhysicsProperty = "nimbaraScrollPhysics";

// Swallows wheel events of a scroll view that must not scroll.
class NoScrollFilter : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the event's delivery, so the viewport does not see the wheel; other
    // events pass on.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Wheel; }
};

const char* scrollBarStyle() {
    // Thin bar in the palette's outline colour; follows the theme through the palette.
    return "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 2px 2px 0; }"
           "QScrollBar::handle:vertical { background: palette(mid); border-radius: 3px; min-height: 28px; }"
           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
           "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0 2px 2px 2px; }"
           "QScrollBar::handle:horizontal { background: palette(mid); border-radius: 3px; min-width: 28px; }"
           "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
           "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }";
}

}  // namespace

void AppScrollBehavior::apply(QAbstractScrollArea* area, std::optional<ScrollPhysics> physics) {
    const ScrollPhysics p = physics.value_or(defaultPhysics);
    area->setProperty(kPhysicsProperty, static_cast<int>(p));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->verticalScrollBar()->setStyleSheet(QString::fromLatin1(scrollBarStyle()));

    if (p == ScrollPhysics::neverScrollable) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The filter sits on the viewport because wheel events arrive there first; the area owns
        // it and deletes it with itself. Setting the scroll bar's value from code still moves the
        // view.
        area->viewport()->installEventFilter(new NoScrollFilter(area));
        QScroller::ungrabGesture(area->viewport());
        return;
    }
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    QScroller* scroller = QScroller::scroller(area->viewport());
    // This is a copy: the metrics set below take effect only through setScrollerProperties() at
    // the end.
    QScrollerProperties props = scroller->scrollerProperties();
    // Clamping: no overshoot while dragging or flinging, hence no bounce and no glow.
    const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
    props.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
    props.setScrollMetric(QScrollerProperties::OvershootDragDistanceFactor, 0.0);
    props.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
    scroller->setScrollerProperties(props);
}

ScrollPhysics AppScrollBehavior::physicsOf(const QAbstractScrollArea* area) {
    const QVariant v = area->property(kPhysicsProperty);
    // An area that did not go through apply() lacks the property and counts as the default.
    return v.isValid() ? static_cast<ScrollPhysics>(v.toInt()) : defaultPhysics;
}

}  // namespace nimbara
