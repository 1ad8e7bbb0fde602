#pragma once

#include <QRect>
#include <QString>

#include <vector>

class QWidget;

namespace nimbara::screens {

// A text drawn in a font that has no glyph for some of its characters, not even
// through Qt's fallback fonts: they show as empty boxes.
struct MissingGlyphs {
    QRect area;      // in the picture's coordinates
    QString widget;  // class and object name of the view that draws it
    QString font;    // the family the text is drawn in
    QString text;
    QList<char32_t> missing;

    // One line of the side file: the characters as U+XXXX.
    QString line() const;
};

// The texts `window` draws within `area` (and shows: not under a sheet) whose font
// lacks a character, in the area's coordinates.
std::vector<MissingGlyphs> findMissingGlyphs(QWidget* window, const QRect& area);

}  // namespace nimbara::screens
