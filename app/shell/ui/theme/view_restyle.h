#pragma once

#include <QEvent>

class QWidget;

namespace nimbara {

// Views take their colours from the theme and their sizes from ResponsiveMetrics.
// They restyle on the events below: a palette change (a theme applied above them),
// a new parent, and the metrics event a page sends down after ResponsiveMetrics::init.
bool isRestyleEvent(const QEvent* event);
QEvent::Type metricsChangedEventType();
// Sends the metrics event to `root` and every widget below it.
void notifyMetricsChanged(QWidget* root);

}  // namespace nimbara
