/*
 * Goes through the texts recorded from a window and reports those whose font cannot draw some of
 * their characters. findMissingGlyphs drops texts that are empty, outside the area or not shown
 * before it asks a Coverage about the rest, and line() later turns a finding into one
 * tab-separated row. The Coverage lives for a single call, so its font metrics are shared by that
 * window's texts and then released.
 */
#include "tools/screens/missing_glyph_finder.h"

#include "tools/screens/drawn_texts.h"

#include <QFontMetrics>
#include <QHash>
#include <QStringList>

#include <memory>
#include <unordered_map>

namespace nimbara::screens {

namespace {

// Characters that take no glyph of their own: spaces, direction marks, joiners.
bool needsGlyph(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return false;
    default:
        return !QChar::isSpace(c);
    }
}

QString viewName(const QWidget* widget) {
    if (!widget) return QStringLiteral("?");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) text += u'#' + widget->objectName();
    return text;
}

// Whether the font, with the fallback fonts Qt merges into it for the character's
// script, draws each character: a metrics object answers for the merged fonts.
class Coverage {
public:
    QList<char32_t> lacking(const QFont& font, const QString& text) {
        // The reference is to the map's own slot, so filling it below keeps the metrics for later
        // texts in an equal font.
        std::unique_ptr<QFontMetrics>& metrics = metrics_[font.key()];
        if (!metrics) metrics = std::make_unique<QFontMetrics>(font);
        QList<char32_t> missing;
        // toUcs4() joins surrogate pairs, so a character beyond U+FFFF is tested as one code point
        // and not as two halves.
        for (const char32_t c : text.toUcs4())
            if (needsGlyph(c) && !missing.contains(c) && !metrics->inFontUcs4(c)) missing << c;
        return missing;
    }

private:
    std::unordered_map<QString, std::unique_ptr<QFontMetrics>> metrics_;
};

}  // namespace

QString MissingGlyphs::line() const {
    QStringList codes;
    // At least four hex digits: 0xE9 becomes U+00E9 and 0x1F600 becomes U+1F600.
    for (const char32_t c : missing) codes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    QString shown = text;
    // A raw line break would split the row in two.
    shown.replace(u'\n', QStringLiteral("\\n"));
    // The four strings go in through one arg() call, so a "%1" inside the drawn text is not taken
    // for a placeholder.
    return QStringLiteral("%1,%2 %3x%4\t%5\t%6\t%7\t\"%8\"")
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height())
        .arg(widget, font, codes.join(u' '), shown);
}

std::vector<MissingGlyphs> findMissingGlyphs(QWidget* window, const QRect& area) {
    std::vector<MissingGlyphs> found;
    Coverage coverage;
    for (const DrawnText& drawn : recordDrawnTexts(window)) {
        if (drawn.text.isEmpty()) continue;  // glyphs drawn by index (icons)
        // Rounds outwards to whole pixels: a box from 10.4 to 20.6 covers 10 to 21.
        const QRect where = drawn.box.toAlignedRect();
        if (!where.intersects(area) || !shownInWindow(window, drawn.painter, where)) continue;
        const QList<char32_t> missing = coverage.lacking(drawn.font, drawn.text);
        if (missing.isEmpty()) continue;
        // With an area starting at x 100, a text at x 120 is reported at 20; one that starts left
        // of the area gets a negative x.
        found.push_back({where.translated(-area.topLeft()), viewName(drawn.painter), drawn.font.family(), drawn.text, missing});
    }
    return found;
}

}  // namespace nimbara::screens
