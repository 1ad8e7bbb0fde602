/*
 * Checks how the picker turns the raw server list into countries: entries are grouped by code,
 * counted, and ordered by the country's name in the given language. Odd input is dropped, and a
 * picker without an account holder stays empty.
 */
#include "app/connection/picker/picker_countries.h"
#include "app/connection/picker/server_picker_screen.h"

#include <gtest/gtest.h>

namespace nimbara {
namespace {

QStringList codes(const std::vector<PickerCountry>& countries) {
    QStringList out;
    for (const auto& c : countries) out << c.code;
    return out;
}

TEST(PickerCountries, GroupsInFirstSeenOrderAndSkipsServersWithoutCountry) {
    const auto servers = nlohmann::ordered_json::parse(R"([{"country":"DE"},{"country":"US"},{"country":"DE"},{},
        {"country":""},{"country":7}])");
    // DE is counted twice and US once. The last three entries are skipped: one has no country, one
    // an empty string and one a number.
    const auto countries = PickerCountry::fromServers(servers, u"en");
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(countries[0].code, QStringLiteral("DE"));
    EXPECT_EQ(countries[0].servers, 2);
    EXPECT_EQ(countries[1].servers, 1);
    // Something other than an array gives no countries instead of an error.
    EXPECT_TRUE(PickerCountry::fromServers(nlohmann::ordered_json::object(), u"en").empty());
}

TEST(PickerCountries, SortedByTheLocalizedNameOfEachLanguage) {
    const auto servers = nlohmann::ordered_json::parse(R"([{"country":"US"},{"country":"GB"},{"country":"DE"}])");
    struct Case {
        const char16_t* tag;
        QStringList order;
    };
    // The codes and their input order stay the same; only the language changes, so a sort by code
    // would fail for German and Japanese.
    const Case cases[] = {
        {u"en", {QStringLiteral("DE"), QStringLiteral("GB"), QStringLiteral("US")}},  // Germany, United Kingdom, ...
        {u"de", {QStringLiteral("DE"), QStringLiteral("US"), QStringLiteral("GB")}},  // Deutschland, Vereinigte ...
        {u"ja", {QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("DE")}},  // アメリカ, イギリス, ドイツ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.tag).toStdString());
        EXPECT_EQ(codes(PickerCountry::fromServers(servers, c.tag)), c.order);
    }
}

TEST(PickerCountries, UnknownCodeSortsByItsOwnText) {
    const auto servers = nlohmann::ordered_json::parse(R"([{"country":"ZZ"},{"country":"AT"}])");
    // ZZ has no localized name, so its code stands in for it and sorts after Austria.
    EXPECT_EQ(codes(PickerCountry::fromServers(servers, u"en")), (QStringList{QStringLiteral("AT"), QStringLiteral("ZZ")}));
}

TEST(ServerPicker, WithoutAccountHolderShowsNothing) {
    ServerPickerScreen picker(nullptr, {});
    EXPECT_TRUE(picker.rowCodes().isEmpty());
    // Without a holder there are no servers to measure, so opening the picker must not count as a
    // probe.
    EXPECT_FALSE(picker.probed());
}

}  // namespace
}  // namespace nimbara
