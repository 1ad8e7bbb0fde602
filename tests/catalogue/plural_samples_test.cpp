#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbara {
namespace {

// Plural texts against CLDR's own sample numbers: for each cardinal category that ICU's
// rules give a language, every integer sample of that category must show the form the
// locale's texts file defines for it (two falls back to few, any other category to
// other), with the count put in. The expected form comes from the sampled category, not
// from asking the rules about the number, so a catalogue that asks the wrong rules fails.

std::vector<std::string> textLocales() {
    std::vector<std::string> locales;
    for (const auto& entry : std::filesystem::directory_iterator(NIMBARA_CATALOGUE_TEXTS))
        if (entry.is_regular_file() && entry.path().extension() == ".json" && entry.path().stem() != "keys")
            locales.push_back(entry.path().stem().string());
    std::sort(locales.begin(), locales.end());
    return locales;
}

QJsonObject readTexts(const QString& locale) {
    QFile file(QStringLiteral(NIMBARA_CATALOGUE_TEXTS) + u'/' + locale + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

struct CategorySamples {
    QString category;
    std::vector<int> counts;
};

// ICU's integer samples of each category of the language. getSamples() answers the
// decimal samples of a category that has no integer ones (Russian other): such a list
// holds fractions and is left out. A whole sample that the rules do not put in the
// category (one that only a compact exponent places there) is no plain integer of it.
std::vector<CategorySamples> integerSamples(const std::string& language) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status)) return {};
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    if (U_FAILURE(status)) return {};
    std::vector<CategorySamples> result;
    while (const icu::UnicodeString* keyword = keywords->snext(status)) {
        CategorySamples samples{fromIcu(*keyword), {}};
        double values[256];
        const int32_t n = rules->getSamples(*keyword, values, 256, status);
        const bool decimal = std::any_of(values, values + n, [](double v) { return std::trunc(v) != v; });
        for (int32_t i = 0; i < n && !decimal; ++i) {
            if (values[i] < 0 || values[i] > INT_MAX) continue;
            const int count = int(values[i]);
            if (rules->select(int32_t(count)) == *keyword) samples.counts.push_back(count);
        }
        result.push_back(std::move(samples));
    }
    return result;
}

// The form the catalogue's rules pick: exact zero, one and two forms for 0, 1 and 2, else
// the category's own form, two falling back to few, anything missing to other.
QString expectedForm(const QJsonObject& forms, int count, const QString& category) {
    if (count == 0 && forms.contains(u"zero")) return QStringLiteral("zero");
    if (count == 1 && forms.contains(u"one")) return QStringLiteral("one");
    if (count == 2 && forms.contains(u"two")) return QStringLiteral("two");
    if (forms.contains(category)) return category;
    if (category == u"two" && forms.contains(u"few")) return QStringLiteral("few");
    return QStringLiteral("other");
}

// A form's text with the count in place of {count} and literal braces undoubled.
QString compose(const QString& form, int count) {
    QString out;
    for (qsizetype i = 0; i < form.size();) {
        if (form.mid(i, 7) == u"{count}") {
            out += QString::number(count);
            i += 7;
        } else if (form.mid(i, 2) == u"{{" || form.mid(i, 2) == u"}}") {
            out += form[i];
            i += 2;
        } else {
            out += form[i++];
        }
    }
    return out;
}

class PluralSamples : public testing::TestWithParam<std::string> {};

TEST_P(PluralSamples, EachCategoryShowsItsForm) {
    const QString locale = QString::fromStdString(GetParam());
    const std::unique_ptr<AppLocalizations> catalogue = localizationsForLocale(LocaleId::fromTag(locale));
    ASSERT_EQ(catalogue->localeName(), locale);
    const std::string language = GetParam().substr(0, GetParam().find('_'));  // zh_SG takes the Chinese rules
    const std::vector<CategorySamples> categories = integerSamples(language);
    ASSERT_FALSE(categories.empty()) << "ICU has no plural rules for " << language;

    const QJsonObject texts = readTexts(locale);
    // zh_SG inherits the texts it does not define from zh.
    const QJsonObject inherited = locale == u"zh_SG" ? readTexts(QStringLiteral("zh")) : QJsonObject();
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));

    int plurals = 0;
    for (const AppLocalizations::Key& key : AppLocalizations::keys()) {
        if (key.kind != AppLocalizations::KeyKind::Plural) continue;
        ++plurals;
        const QString name = key.name.toString();
        const QJsonObject forms = (texts.contains(name) ? texts : inherited).value(name).toObject();
        ASSERT_TRUE(forms.contains(u"other")) << name.toStdString() << " has no texts in " << GetParam();

        for (const CategorySamples& category : categories) {
            for (int count : category.counts) {
                const QString form = expectedForm(forms, count, category.category);
                const std::optional<QString> text = catalogue->byName(key.name, {count});
                ASSERT_TRUE(text);
                EXPECT_EQ(text->toStdString(), compose(forms.value(form).toString(), count).toStdString())
                    << name.toStdString() << " with " << count << " (category " << category.category.toStdString()
                    << ", form " << form.toStdString() << ")";
                // A form that covers this count shows the count, not some fixed number.
                for (auto it = digits.globalMatch(*text); it.hasNext();)
                    EXPECT_EQ(it.next().captured().toStdString(), std::to_string(count))
                        << name.toStdString() << " with " << count << ": \"" << text->toStdString() << '"';
            }
        }
        // Exact zero and one forms win for 0 and 1 whatever the language's category.
        for (const auto& [count, form] : {std::pair{0, u"zero"}, std::pair{1, u"one"}}) {
            if (!forms.contains(QStringView(form))) continue;
            EXPECT_EQ(catalogue->byName(key.name, {count}).value_or(QString()).toStdString(),
                      compose(forms.value(QStringView(form)).toString(), count).toStdString())
                << name.toStdString() << " with " << count;
        }
    }
    EXPECT_GT(plurals, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, PluralSamples, testing::ValuesIn(textLocales()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace nimbara
