#include "app/shell/ui/theme/locale_fonts.h"

#include <QApplication>

namespace nimbara {

namespace {

struct ScriptFamilies {
    QStringView locale;
    QStringView families;  // comma separated, in the order they are tried
    bool arabicScript;
};

constexpr ScriptFamilies kScripts[] = {
    {u"ar", u"Noto Sans Arabic UI,Noto Sans Arabic,Noto Naskh Arabic UI", true},
    {u"fa", u"Noto Sans Arabic UI,Noto Sans Arabic,Noto Naskh Arabic UI", true},
    // Naskh, not Nastaliq: Qt lays the Nastaliq face's cascading joins out broken.
    {u"ur", u"Noto Naskh Arabic UI,Noto Naskh Arabic,Noto Sans Arabic UI", true},
    {u"bn", u"Noto Sans Bengali UI,Noto Sans Bengali", false},
    {u"hi", u"Noto Sans Devanagari UI,Noto Sans Devanagari", false},
    {u"km", u"Noto Sans Khmer UI,Noto Sans Khmer", false},
    {u"my", u"Noto Sans Myanmar UI,Noto Sans Myanmar", false},
    {u"ta", u"Noto Sans Tamil UI,Noto Sans Tamil", false},
    {u"te", u"Noto Sans Telugu UI,Noto Sans Telugu", false},
    {u"th", u"Noto Sans Thai UI,Noto Sans Thai", false},
    {u"ja", u"Noto Sans CJK JP", false},
    {u"ko", u"Noto Sans CJK KR", false},
    {u"zh", u"Noto Sans CJK TC", false},
    {u"zh_SG", u"Noto Sans CJK SC", false},
};

const ScriptFamilies* find(QStringView localeName) {
    for (const ScriptFamilies& s : kScripts)
        if (s.locale == localeName) return &s;
    return nullptr;
}

}  // namespace

QStringList LocaleFonts::scriptFamilies(QStringView localeName) {
    const ScriptFamilies* s = find(localeName);
    return s ? s->families.toString().split(u',') : QStringList();
}

QFont LocaleFonts::fontFor(QStringView localeName, const QFont& base) {
    const ScriptFamilies* s = find(localeName);
    QFont font = base;
    if (!s) return font;
    QStringList families = base.families();
    if (families.isEmpty()) families << base.family();
    const QStringList script = scriptFamilies(localeName);
    // Arabic script first: the base family's own fallback would otherwise pick the Arabic
    // font (DejaVu Sans, or a Kufi or Naskh face for Urdu) before the list is tried. Latin
    // words then take the script family's own Latin letters, drawn to match it.
    font.setFamilies(s->arabicScript ? script + families : families + script);
    return font;
}

void LocaleFonts::apply(QStringView localeName) {
    // The platform's font as it was before any locale changed it.
    static const QFont platformDefault = QApplication::font();
    QApplication::setFont(fontFor(localeName, platformDefault));
}

}  // namespace nimbara
