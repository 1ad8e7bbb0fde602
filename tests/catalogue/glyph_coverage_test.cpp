#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/theme/locale_fonts.h"

#include <QChar>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace nimbara {
namespace {

// Every text of every catalogue, laid out the way a label lays it out with the app's font
// for the locale (LocaleFonts): Qt picks the fonts from its families, falling back per
// script through fontconfig. A glyph run that holds glyph 0 (.notdef) shows a box where a
// letter should be; the code points that the run's font lacks are named in the failure.
// Where the locale has script families, every run must come from them, the Latin base
// or a CJK family: a run in another font (DejaVu Sans for Urdu) has letters without their
// joining forms or in a foreign design.

struct ScriptFonts {
    const char* locale;
    const char* family;   // a family the script needs; its absence means the package is missing
    const char* package;  // the Debian package that brings it
};

// One line per catalogue class: the family its own script needs. Every catalogue also
// needs the default sans and a CJK family (the JPY withdrawal note keeps "普通" and the
// English connection advice quotes with corner brackets in all of them).
const ScriptFonts kLocales[] = {
    {"ar", "Noto Sans Arabic", "fonts-noto-core"},
    {"bn", "Noto Sans Bengali", "fonts-noto-core"},
    {"de", "DejaVu Sans", "fonts-dejavu-core"},
    {"en", "DejaVu Sans", "fonts-dejavu-core"},
    {"es", "DejaVu Sans", "fonts-dejavu-core"},
    {"fa", "Noto Sans Arabic", "fonts-noto-core"},
    {"fil", "DejaVu Sans", "fonts-dejavu-core"},
    {"fr", "DejaVu Sans", "fonts-dejavu-core"},
    {"hi", "Noto Sans Devanagari", "fonts-noto-core"},
    {"id", "DejaVu Sans", "fonts-dejavu-core"},
    {"it", "DejaVu Sans", "fonts-dejavu-core"},
    {"ja", "Noto Sans CJK JP", "fonts-noto-cjk"},
    {"jv", "DejaVu Sans", "fonts-dejavu-core"},
    {"km", "Noto Sans Khmer", "fonts-noto-core"},
    {"ko", "Noto Sans CJK KR", "fonts-noto-cjk"},
    {"ms", "DejaVu Sans", "fonts-dejavu-core"},
    {"my", "Noto Sans Myanmar", "fonts-noto-core"},
    {"pt", "DejaVu Sans", "fonts-dejavu-core"},
    {"ru", "DejaVu Sans", "fonts-dejavu-core"},
    {"ta", "Noto Sans Tamil", "fonts-noto-core"},
    {"te", "Noto Sans Telugu", "fonts-noto-core"},
    {"th", "Noto Sans Thai", "fonts-noto-core"},
    {"tr", "DejaVu Sans", "fonts-dejavu-core"},
    {"ur", "Noto Naskh Arabic", "fonts-noto-core"},
    {"vi", "DejaVu Sans", "fonts-dejavu-core"},
    {"zh", "Noto Sans CJK TC", "fonts-noto-cjk"},
    {"zh_SG", "Noto Sans CJK SC", "fonts-noto-cjk"},
};

// Arguments that exercise every form: counts for each plural category the catalogues use.
std::vector<QVariantList> sampleArguments(const AppLocalizations::Key& key) {
    if (key.kind == AppLocalizations::KeyKind::Plural) return {{0}, {1}, {2}, {3}, {11}, {100}};
    QVariantList args;
    for (const AppLocalizations::KeyParam& param : key.params)
        args << (param.type == AppLocalizations::ParamType::Int ? QVariant(42) : QVariant(QStringLiteral("x")));
    return {args};
}

// Characters that draw nothing and that a font need not carry (joiners, marks of direction).
bool drawsNothing(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || c == 0x2060 ||
           c == 0xFEFF || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string describe(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
    return buf;
}

// The glyph runs of one paragraph; a message naming the fonts and code points when a
// run holds the missing glyph.
std::string missingGlyphs(const QString& paragraph, const QFont& font) {
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    while (line.isValid()) {
        line.setLineWidth(100000);
        line = layout.createLine();
    }
    layout.endLayout();

    std::string problems;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        bool hasNotdef = false;
        for (quint32 glyph : run.glyphIndexes()) hasNotdef = hasNotdef || glyph == 0;
        if (!hasNotdef) continue;
        const QRawFont raw = run.rawFont();
        std::string lacking;
        for (char32_t c : paragraph.toUcs4())
            if (!drawsNothing(c) && !QChar::isSpace(c) && !raw.supportsCharacter(c)) lacking += ' ' + describe(c);
        problems += "  font \"" + raw.familyName().toStdString() + "\" lacks" + (lacking.empty() ? " a glyph" : lacking) +
                    '\n';
    }
    return problems;
}

const ScriptFonts kShared[] = {
    {"", "DejaVu Sans", "fonts-dejavu-core"},
    {"", "Noto Sans CJK JP", "fonts-noto-cjk"},
};

void PrintTo(const ScriptFonts& script, std::ostream* out) { *out << script.locale; }

bool isHanOrKana(QChar::Script script) {
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// The letters of the locale's own script (neither Latin nor common punctuation and
// digits, nor Han in a catalogue that is not Chinese, Japanese or Korean) that are laid
// out in a font other than the locale's families, e.g. Urdu in DejaVu Sans.
std::string foreignLetters(const QString& paragraph, const QFont& font, const QStringList& own, bool cjkLocale) {
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(100000);
    layout.endLayout();
    std::string problems;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const bool pair = paragraph[i].isHighSurrogate() && i + 1 < paragraph.size();
        const char32_t c = pair ? QChar::surrogateToUcs4(paragraph[i], paragraph[i + 1]) : paragraph[i].unicode();
        const QChar::Script script = QChar::script(c);
        const bool native = script != QChar::Script_Common && script != QChar::Script_Inherited &&
                            script != QChar::Script_Latin && (cjkLocale || !isHanOrKana(script));
        if (native) {
            for (const QGlyphRun& run : layout.glyphRuns(int(i), pair ? 2 : 1)) {
                const QString family = run.rawFont().familyName();
                if (!own.contains(family)) problems += ' ' + describe(c) + " in " + family.toStdString();
            }
        }
        if (pair) ++i;
    }
    return problems;
}

class GlyphCoverage : public testing::TestWithParam<ScriptFonts> {};

TEST_P(GlyphCoverage, EveryTextHasItsGlyphs) {
    const ScriptFonts& script = GetParam();
    const QStringList installed = QFontDatabase::families();
    std::set<std::string> missing;
    for (const ScriptFonts& need : {script, kShared[0], kShared[1]})
        if (!installed.contains(QString::fromLatin1(need.family)))
            missing.insert(std::string(need.package) + " (\"" + need.family + "\")");
    if (!missing.empty()) {
        std::string packages;
        for (const std::string& p : missing) packages += ' ' + p;
        GTEST_SKIP() << "fonts not installed, install the Debian packages (scripts/bootstrap):" << packages;
    }

    const auto catalogue = localizationsForLocale(LocaleId::fromTag(QString::fromLatin1(script.locale)));
    ASSERT_EQ(catalogue->localeName().toStdString(), script.locale);

    const QString locale = QString::fromLatin1(script.locale);
    const QFont base;
    const QFont font = LocaleFonts::fontFor(locale, base);
    const QStringList own = LocaleFonts::scriptFamilies(locale);
    const bool cjkLocale = locale == u"ja" || locale == u"ko" || locale.startsWith(u"zh");
    int laidOut = 0;
    for (const AppLocalizations::Key& key : AppLocalizations::keys()) {
        for (const QVariantList& args : sampleArguments(key)) {
            const std::optional<QString> text = catalogue->byName(key.name, args);
            ASSERT_TRUE(text) << key.name.toString().toStdString();
            for (const QString& paragraph : text->split(u'\n', Qt::SkipEmptyParts)) {
                ++laidOut;
                const std::string problems = missingGlyphs(paragraph, font);
                EXPECT_TRUE(problems.empty()) << key.name.toString().toStdString() << ": \""
                                              << paragraph.toStdString() << "\"\n"
                                              << problems;
                if (own.isEmpty()) continue;
                const std::string foreign = foreignLetters(paragraph, font, own, cjkLocale);
                EXPECT_TRUE(foreign.empty()) << key.name.toString().toStdString() << ": \"" << paragraph.toStdString()
                                             << "\" has letters outside " << own.join(u", ").toStdString() << ":"
                                             << foreign;
            }
        }
    }
    EXPECT_GT(laidOut, 500);
}

// A text with a code point that no installed font has must fail: the check sees boxes.
TEST(GlyphCoverageCheck, ReportsACodePointNoFontHas) {
    // A private-use code point: no font here maps it.
    const std::string problems = missingGlyphs(QStringLiteral("abc") + QChar(0xE000), QFont());
    EXPECT_NE(problems.find("U+E000"), std::string::npos) << problems;
    EXPECT_TRUE(missingGlyphs(QStringLiteral("abc"), QFont()).empty());
}

INSTANTIATE_TEST_SUITE_P(Locales, GlyphCoverage, testing::ValuesIn(kLocales),
                         [](const testing::TestParamInfo<ScriptFonts>& param) { return std::string(param.param.locale); });

}  // namespace
}  // namespace nimbara
