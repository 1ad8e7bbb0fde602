#pragma once

#include "tools/screens/clipped_text.h"

#include <QStringList>

#include <vector>

class QWidget;

namespace nimbara::screens {

// Finds the texts of a window that do not fit: labels narrower or lower than their
// text (or reaching outside the views that hold them), and texts drawn with an
// ellipsis the catalogue does not have (the views that shorten a text to fit).
class ClippedTextFinder {
public:
    // `intendedEllipses`: texts that end in an ellipsis of their own ("Connecting…").
    explicit ClippedTextFinder(const QStringList& intendedEllipses);
    // With the current catalogue's texts as the intended ones.
    static ClippedTextFinder forCurrentCatalogue();

    // What does not fit within `area` of `window`, in the area's coordinates.
    std::vector<ClippedText> find(QWidget* window, const QRect& area) const;

private:
    bool intended(const QString& drawn) const;

    QStringList endings_;
};

}  // namespace nimbara::screens
