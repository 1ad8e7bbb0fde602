// The links that carry a referral code.
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/referral/links/referral_links.h"
#include "platform/seams/build_settings.h"

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// The web site address is one setting shared by the whole process. Each test starts from the same
// address and puts the earlier one back; googletest runs TearDown even after a failed ASSERT.
class ReferralLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = BuildSettings::current().webSite;
        BuildSettings::current().webSite = QStringLiteral("https://example.com");
    }
    void TearDown() override { BuildSettings::current().webSite = saved; }
    QString saved;
};

TEST_F(ReferralLinksTest, SiteAndShortLinks) {
    // Codes are trimmed and escaped as one path segment: "NB 1/2" becomes NB%201%2F2, so its slash
    // opens no new segment, and the percent sign in "50%off" becomes %25. An empty code or one of
    // dots alone gives the bare site and no short link. From a domain only the lowercased host and
    // a valid port are kept; a user part, a space, a backslash or a port such as 99999, above
    // 65535, means no short link.
    const struct {
        const char* code;
        const char* domain;
        const char* site;
        const char* shortLink;
    } cases[] = {
        {"NB1001", "go.example", "https://example.com/r/NB1001", "https://go.example/07150404/NB1001"},
        {"  NB1001 ", " HTTPS://Go.Example/path?x#y ", "https://example.com/r/NB1001", "https://go.example/07150404/NB1001"},
        {"NB 1/2", "http://go.example", "https://example.com/r/NB%201%2F2", "https://go.example/07150404/NB%201%2F2"},
        {"...", "go.example", "https://example.com", ""},
        {"", "go.example", "https://example.com", ""},
        {"..", "go.example", "https://example.com", ""},
        {"NB1", "", "https://example.com/r/NB1", ""},
        {"NB1", "https://", "https://example.com/r/NB1", ""},
        {"NB1", "evil.example@go.example", "https://example.com/r/NB1", ""},
        {"NB1", "go example", "https://example.com/r/NB1", ""},
        {"NB1", "go.example:8443", "https://example.com/r/NB1", "https://go.example:8443/07150404/NB1"},
        {"50%off", "go.example", "https://example.com/r/50%25off", "https://go.example/07150404/50%25off"},
        {"\xE7\xA0\x81NB", "go.example", "https://example.com/r/%E7%A0%81NB", "https://go.example/07150404/%E7%A0%81NB"},
        {"NB1", "legit.test@evil.test", "https://example.com/r/NB1", ""},
        {"NB1", "go.example:443@evil.test", "https://example.com/r/NB1", ""},
        {"NB1", "go.example:99999", "https://example.com/r/NB1", ""},
        {"NB1", "go.example:port", "https://example.com/r/NB1", ""},
        {"NB1", "go.example\\evil.test", "https://example.com/r/NB1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + std::string(" @ ") + c.domain);
        EXPECT_EQ(buildReferralLink(QString::fromUtf8(c.code)), QString::fromUtf8(c.site));
        EXPECT_EQ(buildShortReferralLink(QString::fromUtf8(c.code), QString::fromUtf8(c.domain)),
                  QString::fromUtf8(c.shortLink));
    }
    // A long code is carried whole.
    const QString longCode(200, u'Z');
    EXPECT_EQ(buildShortReferralLink(longCode, QStringLiteral("go.example")),
              QStringLiteral("https://go.example/07150404/") + longCode);
    EXPECT_EQ(buildReferralLink(longCode), QStringLiteral("https://example.com/r/") + longCode);
    // The web site's own path, port, query and fragment stay; empty segments go.
    BuildSettings::current().webSite = QStringLiteral("https://user@example.com:8443//site/?ref=app#top");
    // The added segments go after the existing path and before the query: //site/ loses its empty
    // parts and becomes /site/r/NB1, then ?ref=app#top follows.
    EXPECT_EQ(buildReferralLink(QStringLiteral("NB1")), QStringLiteral("https://user@example.com:8443/site/r/NB1?ref=app#top"));
}

TEST_F(ReferralLinksTest, TheHoldersShortDomainsAndReferBonus) {
    // Entries are tried in order. The empty text and the object without a domain are passed over,
    // and the third entry wins after trimming, so "b.example" is not reached.
    EXPECT_EQ(firstConfiguredDomain(Json::parse(R"(["", {"x":1}, {"domain":" a.example "}, "b.example"])")),
              QStringLiteral("a.example"));
    EXPECT_EQ(firstConfiguredDomain(Json::parse(R"([" ", 5])")), std::nullopt);
    // Only a list is searched; a single text is no configuration, even when it would make a good
    // host.
    EXPECT_EQ(firstConfiguredDomain(Json::parse(R"("a.example")")), std::nullopt);
    EXPECT_EQ(firstConfiguredDomain(QStringList{QStringLiteral(" "), QStringLiteral("b.example")}),
              QStringLiteral("b.example"));

    // Without a holder: no short link, a refer bonus of 1 day.
    const ReferralLinks bare = ReferralLinks::from(nullptr, QStringLiteral("NB1"));
    // With no short link to prefer, the preferred link falls back to the site link.
    EXPECT_EQ(bare.preferredLink(), QStringLiteral("https://example.com/r/NB1"));
    EXPECT_EQ(referBonusDays(nullptr), 1.0);

    // Declared in the order they depend on each other, so the holder is destroyed before the
    // service and the client it was built on.
    ApiClient client;
    ApiService service(client);
    ApiProvider holder(service);
    // The entry is found by name, so the 3 days of welcome_bonus are ignored. Missing days, or
    // days given as text like "7", fall back to 1, while a real 0 is kept as 0.
    const struct {
        const char* bonuses;
        double days;
    } bonuses[] = {{"[]", 1.0},
                   {R"([{"name":"welcome_bonus","days":3},{"name":"refer_bonus","days":2.5}])", 2.5},
                   {R"([{"name":"refer_bonus"}])", 1.0},
                   {R"([{"name":"refer_bonus","days":"7"}])", 1.0},
                   {R"([{"name":"refer_bonus","days":0}])", 0.0}};
    for (const auto& c : bonuses) {
        SCOPED_TRACE(c.bonuses);
        holder.setBonuses(Json::parse(c.bonuses), false);
        EXPECT_EQ(referBonusDays(&holder), c.days);
    }
    // A holder that has no domains set answers like no holder at all.
    EXPECT_EQ(configuredShortDomain(&holder), std::nullopt);
}

}  // namespace
