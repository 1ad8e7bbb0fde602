// The failure texts of a checkout request and the card checks, as tables.
#include "app/catalogue/app_localizations.h"
#include "app/shop/payments/card_brand.h"
#include "app/shop/payments/card_checks.h"
#include "app/shop/payments/payment_failure_texts.h"

#include <gtest/gtest.h>

namespace nimbara::test {
namespace {

// Built on the first call only; the static pointer then keeps the catalogue alive, so the returned
// reference stays good for the rest of the run. As a side effect that first call makes English the
// current language.
const AppLocalizations& l10n() {
    static const auto catalogue = [] {
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        return AppLocalizations::current();
    }();
    return *catalogue;
}

TEST(PaymentFailureTexts, ServiceAnswersBecomeFixedTexts) {
    struct Case {
        int code;
        const char* message;
        QString text;
    };
    const QString generic = l10n().paymentIncompleteRetry();
    // Code and message decide together. The message is searched for known words, and the more
    // specific meaning has to win: the third case names both promo and balance and gets the text
    // about combining them. "BadRequest:" has nothing left after its prefix and so falls to the
    // general text. A text that is not recognised, such as the declined card, is never shown to
    // the user as it came.
    const Case cases[] = {
        {400, "BadRequest: insufficient wallet balance", l10n().insufficientBalance()},
        {404, "NotFound: promo code expired", l10n().promoCodeInvalid()},
        {400, "promo codes cannot be used with a balance payment", l10n().promoNotWithBalance()},
        {400, "No wallet available for user", l10n().insufficientBalance()},
        // The same messages under 401, 403 and 429 are no business refusal.
        {401, "BadRequest: insufficient wallet balance", generic},
        {403, "NotFound: promo code expired", generic},
        {429, "promo", generic},
        {500, "", generic},
        {400, "BadRequest:", generic},
        {-1, "Network error: Connection refused", l10n().unableToConnectServer()},
        {-1, "Network error: connection reset by peer", l10n().connectionFailed()},
        {408, "Request timeout", l10n().requestTimedOut()},
        {503, "Server may be unavailable", l10n().serverMayBeUnavailable()},
        {-1, "SSL handshake failed", l10n().secureConnectionFailed()},
        {500, "empty response", l10n().serverEmptyResponse()},
        {500, "Invalid response body", l10n().invalidServerResponse()},
        {400, "Your card was declined", generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(mapApiErrorMessage(l10n(), c.code, QString::fromUtf8(c.message)), c.text);
    }
    // The prefix goes whatever its case and without a colon after it, and so do the blanks on both
    // sides.
    EXPECT_EQ(stripErrorPrefix(QStringLiteral("  internalservererror boom ")), QStringLiteral("boom"));
    // "format" alone is no network failure: the generic text.
    EXPECT_EQ(mapException(l10n(), QStringLiteral("FormatException: bad")), generic);
    EXPECT_EQ(mapException(l10n(), QStringLiteral("Connection refused")), l10n().unableToConnectServer());
    EXPECT_EQ(mapException(l10n(), QStringLiteral("the payment id is not a positive integer")), generic);
    // The fallback differs here: an unknown text is still taken for a connection problem, where
    // mapException above gives the general payment text.
    EXPECT_EQ(networkErrorText(l10n(), QStringLiteral("something odd")), l10n().checkInternetConnection());
}

TEST(PaymentFailureTexts, InvalidPaymentMethod) {
    // The match ignores case and also accepts longer field names that begin with payment_method.
    for (const char* text : {"Invalid payment_method: must be one of card, balance", "VALIDATION ERROR",
                             "payment_method_data missing", "method below min amount"})
        EXPECT_TRUE(isInvalidPaymentMethodError(QString::fromLatin1(text))) << text;
    // A declined card, a low balance and an empty text say nothing about the method, so they must
    // not be taken for this error.
    for (const char* text : {"Your card was declined", "Insufficient balance", ""})
        EXPECT_FALSE(isInvalidPaymentMethodError(QString::fromLatin1(text))) << text;
}

TEST(CardChecks, BrandsByLeadingDigits) {
    struct Case {
        const char* number;
        CardType brand;
    };
    // Ranges are checked on both edges: Mastercard holds 2720 but not 2721, and 2220 is still
    // below it. 622126 to 622925 lies inside the wider 62, so it has to be tested first, or those
    // Discover numbers would come out as UnionPay. A brand is given as soon as the digits typed so
    // far settle it, as with "34", and blanks between digits do not matter.
    for (const Case& c : {Case{"4242 4242", CardType::visa}, Case{"2221000000000009", CardType::mastercard},
                          Case{"2720", CardType::mastercard}, Case{"2220", CardType::unknown}, Case{"2721", CardType::unknown},
                          Case{"55", CardType::mastercard}, Case{"34", CardType::amex}, Case{"37", CardType::amex},
                          Case{"6011", CardType::discover}, Case{"622126", CardType::discover},
                          Case{"622925", CardType::discover}, Case{"622926", CardType::unionpay},
                          Case{"62", CardType::unionpay}, Case{"644", CardType::discover}, Case{"65", CardType::discover},
                          Case{"3528", CardType::jcb}, Case{"3589", CardType::jcb}, Case{"3590", CardType::unknown},
                          Case{"", CardType::unknown}, Case{"abc", CardType::unknown}}) {
        EXPECT_EQ(detectCardBrand(QString::fromLatin1(c.number)), c.brand) << c.number;
    }
    EXPECT_EQ(cardTypeText(CardType::amex), QStringLiteral("CardType.amex"));
}

TEST(CardChecks, NumbersByLengthAndTheLuhnRule) {
    struct Case {
        const char* number;
        bool valid;
    };
    // In 4242424242424242 each pair adds 4 * 2 + 2 = 10, so eight pairs make 80, a multiple of
    // ten; ending in 1 it makes 79 and fails. The 12 and 20 digit numbers would pass that sum with
    // 60 and 100, so they are refused for their length alone. Characters between the digits are
    // skipped, even letters.
    for (const Case& c : {Case{"4242424242424242", true}, Case{"4242 4242 4242 4242", true}, Case{"4242424242424241", false},
                          Case{"424242424242", false},  // 12 digits
                          Case{"4222222222222", true}, Case{"378282246310005", true},
                          Case{"42424242424242424242", false},  // 20 digits
                          Case{"4242x4242x4242x4242", true}, Case{"", false}}) {
        EXPECT_EQ(isCardNumberValid(QString::fromLatin1(c.number)), c.valid) << c.number;
    }
}

TEST(CardChecks, ExpiryAndCvcByBrand) {
    const QDate today(2027, 5, 14);
    struct Case {
        const char* expiry;
        bool valid;
    };
    // Seen from May 2027, a card is good through its whole last month: 05/27 passes and 04/27 does
    // not. The form is strict, two digits, slash, two digits, so "5/27" and "0527" fail although
    // their meaning could be guessed.
    for (const Case& c : {Case{"05/27", true}, Case{"04/27", false}, Case{"12/27", true}, Case{"01/28", true},
                          Case{"13/27", false}, Case{"00/27", false}, Case{"05/26", false}, Case{"0527", false},
                          Case{"5/27", false}, Case{"ab/27", false}, Case{"", false}}) {
        EXPECT_EQ(isExpiryValid(QString::fromLatin1(c.expiry), today), c.valid) << c.expiry;
    }
    EXPECT_TRUE(isCvcValid(QStringLiteral("123"), CardType::visa));
    EXPECT_FALSE(isCvcValid(QStringLiteral("1234"), CardType::visa));
    EXPECT_TRUE(isCvcValid(QStringLiteral("1234"), CardType::amex));
    EXPECT_FALSE(isCvcValid(QStringLiteral("123"), CardType::amex));
    // Four digits are asked of Amex only; an unknown brand follows the three-digit rule, so a card
    // that is not recognised can still be used.
    EXPECT_TRUE(isCvcValid(QStringLiteral("123"), CardType::unknown));
}

}  // namespace
}  // namespace nimbara::test
