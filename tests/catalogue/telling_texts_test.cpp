#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/catalogue/unsupported_locale_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbara {
namespace {

// tests/fixtures/catalogue/telling_texts/<locale>.json lists the texts that must appear
// exactly as quoted: [{"key", "args"?, "expected"}]. Every locale file in the folder is a
// case of its own, so fixtures that land later are checked without touching this test.
std::vector<std::string> fixtureLocales() {
    std::vector<std::string> locales;
    for (const auto& entry : std::filesystem::directory_iterator(NIMBARA_TELLING_TEXTS))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            locales.push_back(entry.path().stem().string());
    std::sort(locales.begin(), locales.end());
    return locales;
}

// JSON numbers are integer parameters; anything else goes in as text.
QVariant argument(const QJsonValue& value) {
    if (value.isDouble() && std::trunc(value.toDouble()) == value.toDouble()) return int(value.toDouble());
    return value.toVariant();
}

class TellingTexts : public testing::TestWithParam<std::string> {};

TEST_P(TellingTexts, ComposeExactlyAsQuoted) {
    const QString locale = QString::fromStdString(GetParam());
    std::unique_ptr<AppLocalizations> catalogue;
    try {
        catalogue = localizationsForLocale(LocaleId::fromTag(locale));
    } catch (const UnsupportedLocaleError&) {
        FAIL() << "no catalogue serves the fixture's locale";
    }
    // The file name is the locale name of the class it checks (zh_SG is not zh).
    ASSERT_EQ(catalogue->localeName().toStdString(), GetParam());

    QFile file(QStringLiteral(NIMBARA_TELLING_TEXTS) + u'/' + locale + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
    ASSERT_TRUE(doc.isArray()) << "a fixture is an array of {key, args, expected}";

    for (const QJsonValue& item : doc.array()) {
        const QJsonObject entry = item.toObject();
        const QString key = entry.value(u"key").toString();
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(entry.value(u"key").isString() && entry.value(u"expected").isString())
            << "each entry needs \"key\" and \"expected\" texts";
        if (!AppLocalizations::findKey(key)) {
            ADD_FAILURE() << "no key " << key.toStdString() << " in the catalogue";
            continue;
        }
        QVariantList args;
        for (const QJsonValue& value : entry.value(u"args").toArray()) args << argument(value);
        const std::optional<QString> text = catalogue->byName(key, args);
        if (!text) {
            ADD_FAILURE() << "the arguments do not fit the parameters of " << key.toStdString();
            continue;
        }
        EXPECT_EQ(text->toStdString(), entry.value(u"expected").toString().toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TellingTexts, testing::ValuesIn(fixtureLocales()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace nimbara
