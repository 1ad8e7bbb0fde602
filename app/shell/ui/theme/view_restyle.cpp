/*
 * Defines one application event type that, like palette and parent changes, tells views to
 * restyle, and sends it synchronously through a widget tree.
 */
#include "app/shell/ui/theme/view_restyle.h"

#include <QCoreApplication>
#include <QWidget>

namespace nimbara {

QEvent::Type metricsChangedEventType() {
    // Registered once, since each registerEventType() call returns a different number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool isRestyleEvent(const QEvent* event) {
    const auto type = event->type();
    return type == QEvent::PaletteChange || type == QEvent::ParentChange || type == metricsChangedEventType();
}

void notifyMetricsChanged(QWidget* root) {
    QEvent event(metricsChangedEventType());
    QCoreApplication::sendEvent(root, &event);
    // The list is fixed before sending, so a handler must not delete widgets below `root`.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        QEvent e(metricsChangedEventType());
        QCoreApplication::sendEvent(child, &e);
    }
}

}  // namespace nimbara
