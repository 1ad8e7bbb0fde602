/*
 * Feeds pairs of catalogue names for the two dollars into the display-currency state, then reads
 * back the prefixes and the label. That state outlives a single call, so each row sets both names,
 * absent ones included, before anything is read.
 */
#include "app/shell/locale/display_currency.h"

#include <gtest/gtest.h>

using namespace nimbara;

TEST(DisplayCurrency, CatalogueNamesBecomePrefixesUnlessBlankOrThePlainCode) {
    struct Case {
        std::optional<const char*> aud;
        std::optional<const char*> usd;
        const char* audPrefix;
        const char* usdPrefix;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "A$", "US$"},  // no catalogue
        {"AUD", "USD", "A$", "US$"},
        {"澳元", "美元", "澳元 ", "美元 "},
        {"  澳元 ", "USD ", "澳元 ", "US$"},  // trimmed; the plain code after trimming
        {"   ", "", "A$", "US$"},
        {"aud", "Dólar", "aud ", "Dólar "},  // only the exact code keeps the symbol
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aud.value_or("<none>"));
        const auto text = [](std::optional<const char*> v) {
            return v ? std::optional<QString>(QString::fromUtf8(*v)) : std::nullopt;
        };
        updateDisplayCurrency(text(c.aud), text(c.usd));
        EXPECT_EQ(audCurrencyPrefix(), QString::fromUtf8(c.audPrefix));
        EXPECT_EQ(usdCurrencyPrefix(), QString::fromUtf8(c.usdPrefix));
        // The label is not trimmed as the prefix is: "  澳元 " keeps its spaces here, and a blank
        // name stays blank. Only a missing name gives "AUD".
        EXPECT_EQ(audCurrencyLabel(), c.aud ? QString::fromUtf8(*c.aud) : QStringLiteral("AUD"));
    }
}
