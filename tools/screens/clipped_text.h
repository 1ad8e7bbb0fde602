#pragma once

#include <QRect>
#include <QString>

namespace nimbara::screens {

// A text of a picture that does not fit where it is shown.
struct ClippedText {
    enum class Kind {
        elided,       // drawn shortened, with an ellipsis
        cut,          // a one-line label narrower or lower than its text, or a text drawn
                      // past its view's side
        cutLines,     // a wrapping label lower than its lines
        cutByParent,  // the text reaches outside a view that holds it
    };
    Kind kind;
    QRect area;      // in the picture's coordinates
    QString widget;  // class and object name of the view that shows it
    QString text;
    QString detail;  // what it needs against what it has

    static QString kindName(Kind kind);
    // One line of the side file.
    QString line() const;
};

}  // namespace nimbara::screens
