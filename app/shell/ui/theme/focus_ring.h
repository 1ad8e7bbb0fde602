#pragma once

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QRectF;
class QWidget;

namespace nimbara {

class AppTheme;

// The keyboard focus of the kit's own painted controls: when to show the ring, how
// it looks, and which keys press a focused control.
namespace FocusRing {

// True while `widget` has the focus and its window's focus last moved by keyboard
// (a pointer user sees no ring).
bool shown(const QWidget* widget);

// Paints the ring just inside `box`, following its corner `radius`: a band in the
// colour on surface with a band in the surface colour inside it, so that one of the
// two stands out on any fill of either theme.
void paint(QPainter& painter, const QRectF& box, double radius, const AppTheme& theme);

// Enter or Return, with no modifier but the keypad's: what presses a focused control
// besides Space.
bool isEnter(const QKeyEvent* event);

// Presses `button` on Enter or Return, as Space does; true when it did (the button
// may be gone then: its action ran).
bool pressOnEnter(QAbstractButton* button, QKeyEvent* event);

// Enter, Return or Space: what taps a focused card or row.
bool isActivation(const QKeyEvent* event);

}  // namespace FocusRing

}  // namespace nimbara
