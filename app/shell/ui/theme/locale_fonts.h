#pragma once

#include <QFont>
#include <QStringList>
#include <QStringView>

namespace nimbara {

// The fonts that show a locale's script well. Left alone, fontconfig's fallback sets
// Arabic in DejaVu Sans, whose Urdu letters lack their joining forms, and draws Han
// characters with whichever CJK family it meets first. These are the Debian Noto
// families (fonts-noto-core, fonts-noto-ui-core, fonts-noto-cjk); the UI variants keep
// the line height of tall scripts close to the Latin one.
class LocaleFonts {
public:
    // The families of the locale's own script, by catalogue locale name ("ar", "zh_SG");
    // empty for the Latin and Cyrillic locales.
    static QStringList scriptFamilies(QStringView localeName);
    // `base` with the locale's script families added where QFont::setFamilies tries them:
    // after the base family (Latin letters keep it), but before it for Arabic script, as
    // the base's own fallback would choose the Arabic face first.
    static QFont fontFor(QStringView localeName, const QFont& base);
    // The application font for the locale: the platform's default font with the
    // locale's script families (called again on every change of locale).
    static void apply(QStringView localeName);
};

}  // namespace nimbara
