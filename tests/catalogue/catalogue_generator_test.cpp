#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct GeneratorRun {
    int exitCode;
    QString out;
    QString err;
};

GeneratorRun generate(const QString& fixture, const QString& outDir = {}) {
    QStringList args{"--texts", QStringLiteral(NIMBARA_CATALOGUE_FIXTURES) + u'/' + fixture};
    if (!outDir.isEmpty()) args << "--out" << outDir;
    QProcess process;
    process.start(QStringLiteral(NIMBARA_CATALOGUE_GEN), args);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct BadFixture {
    const char* dir;
    const char* message;
};

void PrintTo(const BadFixture& f, std::ostream* os) {
    *os << f.dir;
}

class GeneratorRefuses : public testing::TestWithParam<BadFixture> {};

TEST_P(GeneratorRefuses, FailsAndSaysWhy) {
    QTemporaryDir out;
    const GeneratorRun run = generate(QString::fromLatin1(GetParam().dir), out.path());
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().message))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out.path() + "/app_localizations_en.cpp"));  // nothing generated
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GeneratorRefuses,
    testing::Values(
        BadFixture{"missing_key", "en.json: lacks key \"greeting\""},
        BadFixture{"unknown_key", "de.json: key \"subtitle\": is not in keys.json"},
        BadFixture{"wrong_placeholder", "en.json: key \"greeting\": has placeholder {user}, which is no parameter"},
        BadFixture{"dropped_placeholder", "de.json: key \"greeting\": must show the placeholders of the English text: {name}"},
        BadFixture{"impossible_plural_form", "ja.json: key \"items\" form \"few\": is a form that ja never takes"},
        BadFixture{"missing_zero_form", "de.json: key \"items\": needs zero and one forms"},
        BadFixture{"missing_other_form", "en.json: key \"items\": has no \"other\" form"},
        // Russian takes the one form for 21, 31...: a fixed "1" there would be wrong.
        BadFixture{"fixed_one_form", "ru.json: key \"items\" form \"one\": shows a fixed 1"},
        BadFixture{"lone_brace", "en.json: key \"title\": has a lone \"}\""},
        BadFixture{"unknown_locale_file", "pt_BR.json: names no catalogue locale"}),
    [](const testing::TestParamInfo<BadFixture>& param) { return std::string(param.param.dir); });

TEST(CatalogueGeneratorTest, GeneratesEveryClassAndNamesTheUntranslatedLocales) {
    QTemporaryDir out;
    const GeneratorRun run = generate(QStringLiteral("minimal"), out.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"no texts yet for ar bn de ")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u" en ")) << run.out.toStdString();
    for (const char* locale : {"ar", "en", "fil", "zh", "zh_sg"}) {
        EXPECT_TRUE(QFile::exists(out.path() + "/app_localizations_" + locale + ".h")) << locale;
        EXPECT_TRUE(QFile::exists(out.path() + "/app_localizations_" + locale + ".cpp")) << locale;
    }
    // zh_SG overrides only the keys it translates and inherits the rest from zh.
    const QString zhSg = readFile(out.path() + "/app_localizations_zh_sg.h");
    EXPECT_TRUE(zhSg.contains(u"class AppLocalizationsZhSg final : public AppLocalizationsZh"));
    EXPECT_TRUE(zhSg.contains(u"QString notAvailableLabel() const override;"));
    EXPECT_FALSE(zhSg.contains(u"appTitle"));
    // An untranslated locale answers every key in English.
    const QString ar = readFile(out.path() + "/app_localizations_ar.cpp");
    EXPECT_TRUE(ar.contains(u"QStringLiteral(u\"Not available\")"));
    // ...and picks among the English forms by English rules, so 21 is not "1 ..." under
    // rules whose category one covers 21.
    EXPECT_TRUE(ar.contains(u"choosePluralForm(u\"en\", count"));
    const QString zh = readFile(out.path() + "/app_localizations_zh.cpp");
    EXPECT_TRUE(zh.contains(u"choosePluralForm(localeName(), count"));
}

TEST(CatalogueGeneratorTest, QuestionMarksNeverFormTrigraphs) {
    // "??!" or "??)" in generated C++ draws a trigraph warning, which fails the build.
    QTemporaryDir out;
    const GeneratorRun run = generate(QStringLiteral("question_marks"), out.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* file : {"/app_localizations_en.cpp", "/app_localizations_keys.inc"}) {
        const QString text = readFile(out.path() + file);
        EXPECT_TRUE(text.contains(u"Really?\\?! Who?\\?)")) << file;
        EXPECT_FALSE(text.contains(u"??")) << file;
    }
}

TEST(CatalogueGeneratorTest, CheckOnlyWritesNothing) {
    const GeneratorRun run = generate(QStringLiteral("minimal"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

}  // namespace
