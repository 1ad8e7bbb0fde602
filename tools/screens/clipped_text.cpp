/*
 * Writes one clipped text as a tab-separated line, its kind first and its quoted text last.
 */
#include "tools/screens/clipped_text.h"

namespace nimbara::screens {

QString ClippedText::kindName(Kind kind) {
    switch (kind) {
    case Kind::elided: return QStringLiteral("elided");
    case Kind::cut: return QStringLiteral("cut");
    case Kind::cutLines: return QStringLiteral("cut-lines");
    case Kind::cutByParent: return QStringLiteral("cut-by-parent");
    }
    return {};
}

QString ClippedText::line() const {
    QString shown = text;
    shown.replace(u'\n', QStringLiteral("\\n"));
    // The last three go in by one arg call, so a "%1" inside a text is not filled in again.
    return QStringLiteral("%1\t%2,%3 %4x%5\t%6\t%7\t\"%8\"")
        .arg(kindName(kind))
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height())
        .arg(widget, detail, shown);
}

}  // namespace nimbara::screens
