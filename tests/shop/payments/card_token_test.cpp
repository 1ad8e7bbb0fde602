// The card provider's token request against its loopback stand-in.
#include "app/catalogue/app_localizations.h"
#include "app/shop/payments/card_token_client.h"
#include "backend/support/sim_fixture.h"
#include "simulator/card_provider.h"

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::SimResponse;

// Points the card provider's address at the simulator for the length of one test and sends
// requests through the real client, so that both the bytes sent and the texts answered can be
// checked.
class CardTokenTest : public ManualClockSimFixture {
protected:
    void SetUp() override {
        ManualClockSimFixture::SetUp();
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        l10n = AppLocalizations::current();
        // Needs the base SetUp to have run, as the address is made from the running simulator.
        BuildSettings::current().cardProviderUrl = sim::CardProvider::baseUrl(sim);
    }
    // The settings are shared by the whole process, so the address goes back to its default.
    // Otherwise a later test would still send to a simulator that is gone.
    void TearDown() override {
        BuildSettings::current().cardProviderUrl = BuildSettings::defaults().cardProviderUrl;
        ManualClockSimFixture::TearDown();
    }
    // Runs one token request to its end and returns the result. Called without arguments it sends
    // a card and key the simulated provider accepts, so a test passes only what it wants to go
    // wrong.
    CardTokenClient::Result request(CardDetails card = {QStringLiteral("4242 4242 4242 4242"), QStringLiteral("12/40"),
                                                        QStringLiteral("123")},
                                    std::optional<QString> key = QString::fromLatin1(sim::CardProvider::kPublishableKey)) {
        return test::await(CardTokenClient::createStripeToken(l10n, std::move(key), std::move(card)));
    }
    int hits() const { return sim.hits(QStringLiteral("POST"), sim::CardProvider::tokenPath()); }
    void script(ScriptedAnswer answer) { sim.script(QStringLiteral("POST"), sim::CardProvider::tokenPath(), std::move(answer)); }

    // Shared ownership keeps the texts alive while a request that was given them is still running.
    std::shared_ptr<const AppLocalizations> l10n;
};

TEST_F(CardTokenTest, SendsTheCardAsAFormWithTheKeyAndAnswersTheToken) {
    const CardTokenClient::Result result = request();
    ASSERT_TRUE(result.token);
    EXPECT_TRUE(result.token->startsWith(QStringLiteral("tok_")));
    const auto sent = sim.lastRequest(QStringLiteral("POST"), sim::CardProvider::tokenPath());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bearerToken(), QString::fromLatin1(sim::CardProvider::kPublishableKey));
    EXPECT_EQ(sent->header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The blanks in the number are dropped, the brackets of the field names are percent-encoded,
    // and "12/40" is split into month 12 and year 2040.
    EXPECT_EQ(sent->body, QByteArray("card%5Bnumber%5D=4242424242424242&card%5Bexp_month%5D=12&card%5Bexp_year%5D=2040"
                                     "&card%5Bcvc%5D=123"));
    // A four-digit year goes as it is.
    ASSERT_TRUE(request({QStringLiteral("4242424242424242"), QStringLiteral("12/2040"), QStringLiteral("123")}).token);
    // The closing ampersand makes sure the year ends after 2040, with nothing added to the four
    // digits.
    EXPECT_TRUE(sim.lastRequest(QStringLiteral("POST"), sim::CardProvider::tokenPath())->body.contains("exp_year%5D=2040&"));
}

TEST_F(CardTokenTest, AnswersThatGiveNoToken) {
    const QString failed = l10n->cardProcessingFailed();
    struct Case {
        const char* name;
        std::optional<ScriptedAnswer> answer;
        QString startsWith;
    };
    Json declined = Json{{"error", {{"message", "Your card was declined."}}}};
    // A message from the provider is shown as it is. Without one the general text stands, and a
    // body that cannot be read adds a detail after ": ". Only the start is compared, so the
    // wording of that detail is left open. A 200 is no success by itself: it needs a whole body
    // with a non-empty id, which is why the truncated case fails although its id was a good one.
    const Case cases[] = {
        {"402 with the provider's message", ScriptedAnswer::respond(SimResponse::json(402, declined)), "Your card was declined."},
        {"402 without a message", ScriptedAnswer::respond(SimResponse::json(402, Json::object())), failed},
        {"500 with HTML", ScriptedAnswer::respond(SimResponse::raw(500, "text/html", "<html>oops</html>")), failed + ": "},
        {"200 that is not JSON", ScriptedAnswer::respond(SimResponse::raw(200, "text/html", "<html></html>")), failed + ": "},
        {"200 without an id", ScriptedAnswer::respond(SimResponse::json(200, Json{{"object", "token"}})), l10n->cardTokenMissing()},
        {"200 with an empty id", ScriptedAnswer::respond(SimResponse::json(200, Json{{"id", ""}})), l10n->cardTokenMissing()},
        {"truncated", [] { ScriptedAnswer a = ScriptedAnswer::respond(SimResponse::json(200, Json{{"id", "tok_x"}})); a.action = ScriptedAnswer::Action::cutBody; return a; }(), failed + ": "},
        {"10 MB", ScriptedAnswer::stream(10 * 1024 * 1024), failed + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's count and script; without it hits() would grow from case to
        // case and the check for 1 below would fail.
        sim.resetControl();
        script(*c.answer);
        const CardTokenClient::Result result = request();
        EXPECT_FALSE(result.token);
        EXPECT_TRUE(result.errorText.startsWith(c.startsWith)) << result.errorText.toStdString();
        EXPECT_EQ(hits(), 1);  // never sent again on its own
    }
}

TEST_F(CardTokenTest, AProviderThatNeverAnswersTimesOut) {
    script(ScriptedAnswer::never());
    // Launched and not awaited, because an await would not return until the clock is moved, and
    // that happens below.
    auto running = launch(CardTokenClient::createStripeToken(l10n, QString::fromLatin1(sim::CardProvider::kPublishableKey),
                                                             {QStringLiteral("4242424242424242"), QStringLiteral("12/40"),
                                                              QStringLiteral("123")}));
    // The request must be held and the timer set before the clock moves. A timer set after the
    // jump would count from the new time and not fire.
    ASSERT_TRUE(spinUntil([&] { return sim.heldRequests() == 1; }));
    ASSERT_TRUE(waitForTimer(CardTokenClient::kTimeoutMs));
    advance(CardTokenClient::kTimeoutMs);
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    EXPECT_FALSE(running->result->token);
    EXPECT_EQ(running->result->errorText, l10n->cardProcessingFailed() + QStringLiteral(": Request timeout"));
}

TEST_F(CardTokenTest, NothingIsSentWithoutKeyOrExpiryOrToAnAddressThatIsNotHttps) {
    // The braces build a default CardDetails; they do not stand for the default argument. The
    // answer names the configuration, so the missing key is judged before the card.
    EXPECT_EQ(request({}, std::nullopt).errorText, l10n->paymentConfigurationError());
    EXPECT_EQ(request({QStringLiteral("4242424242424242"), QStringLiteral("1240"), QStringLiteral("123")}).errorText,
              l10n->invalidExpiryDate());
    // Host and port are those of the simulator, which would answer, so the scheme alone is the
    // reason for the refusal.
    BuildSettings::current().cardProviderUrl = QStringLiteral("http://127.0.0.1:%1/card-provider").arg(sim.port());
    EXPECT_EQ(request().errorText, l10n->paymentConfigurationError());
    // One count for all three calls: each was turned down before anything was sent.
    EXPECT_EQ(hits(), 0);
}

TEST_F(CardTokenTest, TheStandInRefusesCardsAsTheProviderWould) {
    EXPECT_EQ(request({QString::fromLatin1(sim::CardProvider::kDeclinedCard), QStringLiteral("12/40"), QStringLiteral("123")})
                  .errorText,
              QStringLiteral("Your card was declined."));
    // The last digit is 1 instead of 2, which breaks the number's checksum.
    EXPECT_FALSE(request({QStringLiteral("4242424242424241"), QStringLiteral("12/40"), QStringLiteral("123")}).token);
    // This brand's numbers have 15 digits and need a four-digit code, so the same card fails with
    // 123 and passes with 1234.
    EXPECT_FALSE(request({QStringLiteral("378282246310005"), QStringLiteral("12/40"), QStringLiteral("123")}).token);
    EXPECT_TRUE(request({QStringLiteral("378282246310005"), QStringLiteral("12/40"), QStringLiteral("1234")}).token);
    EXPECT_FALSE(request({}, QStringLiteral("pk_test_other")).token);
}

}  // namespace
}  // namespace nimbara::test
