#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

namespace nimbara {

struct IconGlyph;
class IconView;

// Small pieces the referral tabs draw with: tinted rounded boxes, plain-text labels
// of a size and weight, a glyph in a tinted circle, a progress bar.
namespace referral_kit {

// A rounded box filled with `fill` and bordered with `border` (no border when it
// is transparent).
QFrame* box(QWidget* parent, const QString& name, const QColor& fill, const QColor& border, double radius,
            double borderWidth = 1);
QLabel* label(const QString& text, QWidget* parent, double pixelSize, int weight = 400,
              const QColor& colour = QColor());
// `glyph` at `size` in `colour` in a circle of `diameter` tinted with `colour` at 10 %.
QWidget* glyphCircle(const IconGlyph& glyph, double size, double diameter, const QColor& colour, QWidget* parent);
// A bar `height` high with round ends, filled to `fraction` (0 to 1).
QWidget* progressBar(double fraction, const QColor& fill, const QColor& track, double height, QWidget* parent);
QString css(const QColor& colour);
// A design length scaled for the window.
double sc(double x);
// The green of earned money and reached goals.
QColor green();

}  // namespace referral_kit

}  // namespace nimbara
