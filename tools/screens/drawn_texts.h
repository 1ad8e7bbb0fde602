#pragma once

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

namespace nimbara::screens {

// A text as a window's views draw it: one run of one font.
struct DrawnText {
    QRectF box;  // in the window's coordinates
    QString text;
    QFont font;
    QPointer<QWidget> painter;  // the view whose paint event drew it
};

// Every text `window` draws, by rendering it onto a device that keeps the texts and
// draws nothing, in the window's writing direction.
std::vector<DrawnText> recordDrawnTexts(QWidget* window);

// Whether a text drawn by `painter` at `where` (window coordinates) is in the
// picture: not under a sheet or a dialog of another view.
bool shownInWindow(QWidget* window, const QWidget* painter, const QRect& where);

}  // namespace nimbara::screens
