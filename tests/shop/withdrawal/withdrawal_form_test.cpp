// The withdrawal form: open currencies and their order, fees and what arrives,
// each currency's fields, the checks, the request they join into, the picker,
// one request per press, and a form closed while its request runs.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shop/withdrawal/payout_terms.h"
#include "app/shop/withdrawal/withdrawal_currency.h"
#include "app/shop/withdrawal/withdrawal_entries.h"
#include "app/shop/withdrawal/withdrawal_form.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/primary_button.h"
#include "app/shell/ui/views/text_label.h"
#include "app/shop/plans/format_money.h"
#include "platform/seams/time_source.h"
#include "tests/support/held_answer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace nimbara::test {
namespace {

using F = WithdrawalEntries::Field;

// Builds settings that open the whole currency table, so a currency added there is open in these
// tests as well. With the default empty rates no conversion is taken off.
Json allOpen(qint64 fee = 200, Json rates = Json::object()) {
    Json codes = Json::array();
    for (const WithdrawalCurrency& c : WithdrawalCurrency::table()) codes.push_back(c.code.toStdString());
    return Json{{"supported_currencies", codes}, {"withdrawal_fee_config", fee}, {"rate_fee_config", rates}};
}

// Keeps the order of the rows, since that order is what the callers compare.
QString codes(const std::vector<WithdrawalCurrency>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.code;
    return out.join(u',');
}

QString shownText(const QWidget& root, const char* name) {
    const auto* label = root.findChild<TextLabel*>(QLatin1String(name));
    return label && !label->isHidden() ? label->plainText() : QStringLiteral("<none>");
}

// AUD has to be the selected currency: input() returns null for a field the current currency
// doesn't show, and the results are used here unchecked. The state goes into the postal field, the
// number into postcode.
void fillAud(WithdrawalForm& form) {
    form.input(F::name)->setText("Jo Citizen");
    form.input(F::bank1)->setText("062000");
    form.input(F::bank2)->setText("12345678");
    form.input(F::address)->setText("1 George St");
    form.input(F::city)->setText("Sydney");
    form.input(F::postal)->setText("NSW");
    form.input(F::postcode)->setText("2000");
}

// Each test starts with English texts, a fixed screen size, a clock moved by hand and no
// remembered presses.
class WithdrawalFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        // The picker test compares pixel positions made with scaled(), so the screen size has to
        // be the same on each run.
        ResponsiveMetrics::init(390, 844);
        // The form's press throttle is kept for the process; this test's clock starts at zero.
        resetThrottleTapsForTesting();
    }
    // Time stands still until a test advances it, which lets the press interval be checked to the
    // millisecond.
    ScopedManualClock time;
    std::shared_ptr<const AppLocalizations> en = AppLocalizations::current();
};

TEST_F(WithdrawalFormTest, OpenCurrenciesOrderAndFirstSelection) {
    // The codes run alphabetically up to USD, then come CNY and VND. The list is spelled out in
    // full, so a new currency has to be given its place here.
    EXPECT_EQ(codes(WithdrawalCurrency::displayOrder()),
              "AED,AUD,BDT,CAD,EUR,GBP,HKD,IDR,INR,JPY,MXN,MYR,NZD,PHP,PKR,SGD,THB,TRY,USD,CNY,VND");
    // The place of CNY depends on USD: with USD in the list CNY follows it and VND is last,
    // without it VND comes before CNY.
    std::vector<WithdrawalCurrency> noUsd;
    for (const auto& row : WithdrawalCurrency::table())
        if (row.code != u"USD") noUsd.push_back(row);
    EXPECT_TRUE(codes(WithdrawalCurrency::displayOrder(noUsd)).endsWith(u"VND,CNY"));

    // Settings as the service may send them, well-formed or not.
    struct Case {
        const char* name;
        Json settings;
        // The first open currency in display order, so EUR is picked over USD although the service
        // lists USD first. If no open code is in the table, the first row, AED, is selected even
        // though it is closed.
        const char* selected;
        const char* open;  // the open codes, sorted
        // The fee the form settles on, in cents: a fraction is cut off, and a negative or
        // non-numeric fee becomes 0.
        qint64 fee;
        // A rate outside 0 to 1, or one that isn't a number, becomes 1.0, meaning no conversion
        // loss. Zero itself is inside the range and is kept.
        double audRate;
    };
    // An absent, empty, null or non-list value for the currencies falls back to AUD, CNY and HKD.
    // A list with an unknown code does not: "XYZ" stays as the sole open code, so no known
    // currency is open.
    const Case cases[] = {
        {"no currencies", Json::object(), "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"empty list", Json{{"supported_currencies", Json::array()}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"null list", Json{{"supported_currencies", nullptr}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"list as text", Json{{"supported_currencies", "USD"}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"lower case", Json{{"supported_currencies", {"usd", "eur"}}}, "EUR", "EUR,USD", 0, 1.0},
        {"unknown only", Json{{"supported_currencies", {"XYZ"}}}, "AED", "XYZ", 0, 1.0},
        {"settings not a map", Json::array({1, 2}), "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"fee as text", Json{{"withdrawal_fee_config", "200"}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"fee with a fraction", Json{{"withdrawal_fee_config", 250.9}}, "AUD", "AUD,CNY,HKD", 250, 1.0},
        {"negative fee", Json{{"withdrawal_fee_config", -300}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"rate above 1", Json{{"rate_fee_config", {{"AUD", 1.5}}}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"negative rate", Json{{"rate_fee_config", {{"AUD", -0.2}}}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"rate as text", Json{{"rate_fee_config", {{"AUD", "0.97"}}}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"rates not a map", Json{{"rate_fee_config", {0.97}}}, "AUD", "AUD,CNY,HKD", 0, 1.0},
        {"rate 0", Json{{"rate_fee_config", {{"AUD", 0}}}}, "AUD", "AUD,CNY,HKD", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request callback may be empty here because these forms are never submitted.
        WithdrawalForm form(60000, c.settings, {});
        EXPECT_EQ(form.selected().code, QLatin1String(c.selected));
        QStringList open = form.terms().supportedCodes().values();
        // The supported codes have no order to rely on, so they are sorted before being compared
        // with the expected text.
        open.sort();
        EXPECT_EQ(open.join(u','), QLatin1String(c.open));
        EXPECT_EQ(form.terms().feeCents(), c.fee);
        EXPECT_DOUBLE_EQ(form.terms().rate(QStringLiteral("AUD")), c.audRate);
        // The notice and the button exclude each other. With "XYZ" as the sole open code the
        // selected AED isn't supported, so the notice must be there and the button absent.
        const bool comingSoon = !form.terms().supports(form.selected().code);
        EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("withdrawal-coming-soon")) != nullptr, comingSoon);
        EXPECT_EQ(form.withdrawButton() != nullptr, !comingSoon);
    }

    // An open form keeps the set it opened with; a closed currency shows no fields or button.
    WithdrawalForm form(60000, Json::object(), {});
    // Choosing a closed currency succeeds; it is the content below that changes to the notice.
    ASSERT_TRUE(form.choose(QStringLiteral("EUR")));
    EXPECT_EQ(shownText(form, "withdrawal-coming-soon-title"), "Coming soon");
    EXPECT_EQ(shownText(form, "withdrawal-coming-soon-currency"), "EUR - Euro (SEPA)");
    EXPECT_EQ(form.withdrawButton(), nullptr);
    EXPECT_EQ(form.input(F::name), nullptr);
}

// Every currency: its fields and their labels, the summary with fee, rate and what arrives.
TEST_F(WithdrawalFormTest, EachCurrencyFieldsAndSummary) {
    struct Case {
        const char* code;
        // Several labels are joined with "|" in field order, so the text checks both how many bank
        // fields there are and what they are called.
        const char* bank;  // the bank fields' labels
        const char* postal;  // the postal labels, empty when none
        double rate;
        // The share lost in conversion, rounded to a whole percent: for GBP, 1 less 0.985 is 1.5%
        // and shows as 2%.
        const char* percent;
        // Computed from the unrounded rate: 598 × 0.985 is 589.03 for GBP, where the 2% on display
        // would give 586.04.
        const char* received;
    };
    // 60000 cents less a fee of 200: 598 before conversion.
    const Case cases[] = {
        {"AED", "IBAN", "Postal Code", 0.95, "5%", "≈ 568.10 AUD"},
        {"AUD", "BSB Number|Account Number", "State|Postcode", 0.97, "3%", "≈ 580.06 AUD"},
        {"BDT", "Bank Code|Branch Code|Account Number", "Postal Code", 0.9, "10%", "≈ 538.20 AUD"},
        {"CAD", "Institution Number|Transit Number|Account Number", "Postal Code", 0.99, "1%", "≈ 592.02 AUD"},
        {"EUR", "IBAN", "Postal Code", 0.98, "2%", "≈ 586.04 AUD"},
        {"GBP", "Sort Code|Account Number", "Postal Code", 0.985, "2%", "≈ 589.03 AUD"},
        {"HKD", "Bank Code|Account Number", "Postal Code", 1.0, "0%", "≈ 598.00 AUD"},
        {"IDR", "Bank Code|Account Number", "Postal Code", 0.93, "7%", "≈ 556.14 AUD"},
        {"INR", "IFSC Code|Account Number", "Postal Code", 0.96, "4%", "≈ 574.08 AUD"},
        {"JPY", "Bank Code|Branch Code|Account Number", "Postal Code", 0.97, "3%", "≈ 580.06 AUD"},
        {"MXN", "CLABE", "Postal Code", 0.94, "6%", "≈ 562.12 AUD"},
        {"MYR", "SWIFT/BIC|Account Number", "Postal Code", 0.97, "3%", "≈ 580.06 AUD"},
        {"NZD", "Account Number", "Postal Code", 0.99, "1%", "≈ 592.02 AUD"},
        {"PHP", "Bank Code|Account Number", "Postal Code", 0.92, "8%", "≈ 550.16 AUD"},
        {"PKR", "IBAN", "Postal Code", 0.91, "9%", "≈ 544.18 AUD"},
        {"SGD", "Bank Code|Account Number", "Postal Code", 0.98, "2%", "≈ 586.04 AUD"},
        {"THB", "Bank Code|Account Number", "Postal Code", 0.97, "3%", "≈ 580.06 AUD"},
        {"TRY", "IBAN", "Postal Code", 0.9, "10%", "≈ 538.20 AUD"},
        {"USD", "ABA Routing|Account Number", "Postal Code", 0.97, "3%", "≈ 580.06 AUD"},
        {"CNY", "Alipay Account", "", 0.96, "4%", "≈ 574.08 AUD"},
        {"VND", "Bank Code|Branch Code|Account Number", "Postal Code", 0.9, "10%", "≈ 538.20 AUD"},
    };
    // A currency added to the table without a row here stops the test, so none goes unchecked.
    ASSERT_EQ(std::size(cases), WithdrawalCurrency::table().size());
    Json rates = Json::object();
    for (const Case& c : cases)
        if (c.rate != 1.0) rates[c.code] = c.rate;  // HKD has no entry: no conversion
    // One form goes through the whole table, so this also checks that fields of the previous
    // currency are gone after a switch.
    WithdrawalForm form(60000, allOpen(200, rates), {});
    EXPECT_EQ(form.selected().code, "AUD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(form.choose(QLatin1String(c.code)));
        QStringList bank;
        // A field that isn't shown gives null and is skipped. The label is found through the
        // input's object name plus "-label", so renaming an input means renaming its label too.
        for (F f : {F::bank1, F::bank2, F::bank3})
            if (QLineEdit* edit = form.input(f))
                bank << form.findChild<TextLabel*>(edit->objectName() + QStringLiteral("-label"))->plainText();
        EXPECT_EQ(bank.join(u'|'), QString::fromUtf8(c.bank));
        QStringList postal;
        for (F f : {F::postal, F::postcode})
            if (QLineEdit* edit = form.input(f))
                postal << form.findChild<TextLabel*>(edit->objectName() + QStringLiteral("-label"))->plainText();
        EXPECT_EQ(postal.join(u'|'), QString::fromUtf8(c.postal));
        // CNY is paid to an Alipay account, so it has neither address, city nor postal fields, and
        // it asks for the name in pinyin.
        const bool cny = QLatin1String(c.code) == u"CNY";
        EXPECT_EQ(form.input(F::address) != nullptr, !cny);
        EXPECT_EQ(form.input(F::city) != nullptr, !cny);
        EXPECT_EQ(form.input(F::name)->placeholderText(),
                  cny ? "Enter name (pinyin)" : "Enter account holder name");
        // One bank field takes the e-mail keyboard, several the digits keyboard (as a hint only).
        const bool single = form.input(F::bank2) == nullptr;
        EXPECT_EQ(bool(form.input(F::bank1)->inputMethodHints() & Qt::ImhEmailCharactersOnly), single);
        EXPECT_EQ(bool(form.input(F::bank1)->inputMethodHints() & Qt::ImhDigitsOnly), !single);
        // Without a validator letters can still be typed or pasted into number fields; the checks
        // test below counts on them being accepted.
        EXPECT_EQ(form.input(F::bank1)->validator(), nullptr);

        EXPECT_EQ(shownText(form, "withdrawal-balance"), formatMoney(60000));
        EXPECT_EQ(shownText(form, "withdrawal-fee"), "- " + formatMoney(200));
        EXPECT_EQ(shownText(form, "withdrawal-rate"), QLatin1String(c.percent));
        EXPECT_EQ(shownText(form, "withdrawal-rate-badge"), QLatin1String(c.code));
        // The expected text goes through fromUtf8 because the "≈" sign lies outside Latin-1.
        EXPECT_EQ(shownText(form, "withdrawal-receive"), QString::fromUtf8(c.received));
        EXPECT_FALSE(shownText(form, "withdrawal-instruction-text").isEmpty());
        // The fee of 200 is far below the balance of 60000, so the warning must not exist for any
        // of these currencies.
        EXPECT_FALSE(form.findChild<QWidget*>(QStringLiteral("withdrawal-fee-exceeds")));
    }
    ASSERT_TRUE(form.choose(QStringLiteral("HKD")));
    // HKD brings a second line with common bank codes. JPY has none, so after the switch that line
    // must be gone and not left over from HKD.
    EXPECT_TRUE(shownText(form, "withdrawal-instruction-codes").startsWith(u"Common codes: 004 (HSBC)"));
    ASSERT_TRUE(form.choose(QStringLiteral("JPY")));
    EXPECT_EQ(shownText(form, "withdrawal-instruction-text"),
              QString::fromUtf8("Enter your bank code (4 digits), branch code (3 digits), and account number. Account "
                                "type defaults to CURRENT (普通)."));
    EXPECT_EQ(shownText(form, "withdrawal-instruction-codes"), "<none>");
}

TEST_F(WithdrawalFormTest, FeeAtOrAboveTheBalanceIsStatedAndBlocksTheRequest) {
    int calls = 0;
    // Stands in for the wallet's request: it counts the call and ends without waiting, so submit()
    // can finish at once.
    auto count = [&calls](WithdrawalRequest) -> QCoro::Task<> {
        ++calls;
        co_return;
    };
    struct Case {
        qint64 amount;
        bool blocked;
        const char* received;
    };
    // The fee is 200 in each case. A balance of 200 leaves 0.00 and is blocked, so equality is not
    // enough; 150 leaves -0.50, shown with its minus sign; 201 leaves one cent and goes through.
    for (const Case& c : {Case{200, true, "≈ 0.00 AUD"}, Case{150, true, "≈ -0.50 AUD"}, Case{201, false, "≈ 0.01 AUD"}}) {
        SCOPED_TRACE(c.amount);
        WithdrawalForm form(c.amount, Json{{"withdrawal_fee_config", 200}}, count);
        EXPECT_EQ(shownText(form, "withdrawal-receive"), QString::fromUtf8(c.received));
        EXPECT_EQ(shownText(form, "withdrawal-fee-exceeds"),
                  c.blocked ? "Your balance must be more than the processing fee." : "<none>");
        EXPECT_EQ(form.withdrawButton()->isEnabled(), !c.blocked);
        fillAud(form);
        const int before = calls;
        // Calls submit() directly, going round the disabled button, so the form's own check has to
        // stop the request. The inputs are filled correctly beforehand, which leaves the balance
        // as the sole reason to refuse.
        await(form.submit());
        EXPECT_EQ(calls - before, c.blocked ? 0 : 1);
    }
}

// The checks, over each kind of input; lengths in characters, blanks around not counted.
TEST_F(WithdrawalFormTest, ChecksAndTheirTexts) {
    // One character that QString counts as two. A limit measured with size() would refuse 51 of
    // these in a field that allows 100.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the BMP: two UTF-16 units
    struct Case {
        const char* name;
        const char* code;
        // Fields missing from this map are emptied before the case runs.
        std::map<F, QString> values;
        std::map<F, QString> errors;  // every other shown input passes
    };
    const std::map<F, QString> audOk{{F::name, "Jo"}, {F::bank1, "062000"}, {F::bank2, "12345678"},
                                     {F::address, "1 George St"}, {F::city, "Sydney"}, {F::postal, "NSW"},
                                     {F::postcode, "2000"}};
    // Starts from a set of AUD values that passes and replaces just the named fields, so an
    // expected error can be traced to the change.
    auto aud = [&](std::map<F, QString> changes) {
        auto v = audOk;
        for (auto& [f, s] : changes) v[f] = s;
        return v;
    };
    const std::map<F, QString> eurOk{{F::name, "Jo"}, {F::bank1, "DE89370400440532013000"}, {F::address, "Hauptstr. 1"},
                                     {F::city, "Berlin"}, {F::postal, "10115"}};
    auto eur = [&](std::map<F, QString> changes) {
        auto v = eurOk;
        for (auto& [f, s] : changes) v[f] = s;
        return v;
    };
    const Case cases[] = {
        {"AUD empty", "AUD", {},
         {{F::name, "Enter account holder name"}, {F::bank1, "Required"}, {F::bank2, "Required"},
          {F::address, "Enter street address"}, {F::city, "Enter city"}, {F::postal, "Required"},
          {F::postcode, "Required"}}},
        {"EUR empty", "EUR", {},
         {{F::name, "Enter account holder name"}, {F::bank1, "Enter account number"}, {F::address, "Enter street address"},
          {F::city, "Enter city"}, {F::postal, "Enter postal code"}}},
        {"CNY empty", "CNY", {}, {{F::name, "Enter name (pinyin)"}, {F::bank1, "Enter account number"}}},
        {"blanks only", "EUR", eur({{F::name, "   "}, {F::city, "\t"}}),
         {{F::name, "Enter account holder name"}, {F::city, "Enter city"}}},
        {"AUD passes", "AUD", audOk, {}},
        {"letters in number fields pass", "AUD", aud({{F::bank1, "ABCDEF"}, {F::postcode, "twenty"}}), {}},
        {"at the limits", "EUR",
         eur({{F::name, QString(100, u'n')}, {F::bank1, QString(100, u'1')}, {F::address, QString(200, u'a')},
              {F::city, QString(100, u'c')}, {F::postal, QString(20, u'p')}}),
         {}},
        {"over the limits", "EUR",
         eur({{F::name, QString(101, u'n')}, {F::bank1, QString(101, u'1')}, {F::address, QString(201, u'a')},
              {F::city, QString(101, u'c')}, {F::postal, QString(21, u'p')}}),
         {{F::name, "Name is too long (max 100 characters)"},
          {F::bank1, "Account number is too long (max 100 characters)"},
          {F::address, "Address is too long (max 200 characters)"},
          {F::city, "City name is too long (max 100 characters)"},
          {F::postal, "Postal code is too long (max 20 characters)"}}},
        {"blanks around do not count", "EUR",
         eur({{F::name, "  " + QString(100, u'n') + "  "}, {F::postal, " " + QString(20, u'p') + "\n"}}), {}},
        {"characters, not UTF-16 units", "EUR",
         eur({{F::name, emoji.repeated(100)}, {F::postal, emoji.repeated(20)}, {F::city, emoji.repeated(100)}}), {}},
        {"101 characters outside the BMP", "EUR", eur({{F::name, emoji.repeated(101)}}),
         {{F::name, "Name is too long (max 100 characters)"}}},
        {"joined parts have no limit", "JPY",
         {{F::name, "Jo"}, {F::bank1, QString(300, u'1')}, {F::bank2, "123"}, {F::bank3, "4567890"},
          {F::address, "1-1"}, {F::city, "Tokyo"}, {F::postal, "100-0001"}},
         {}},
        // The account and the post are joined with a blank: a blank inside one part
        // would split back into another number of parts.
        {"blanks inside joined parts", "JPY",
         {{F::name, "Jo Yamada"}, {F::bank1, "00 01"}, {F::bank2, "1\u00A023"}, {F::bank3, "4567\t890"},
          {F::address, "1 1"}, {F::city, "Tokyo City"}, {F::postal, "100 0001"}},
         {{F::bank1, "No spaces allowed"}, {F::bank2, "No spaces allowed"}, {F::bank3, "No spaces allowed"}}},
        {"AUD state and postcode with blanks inside", "AUD", aud({{F::postal, "N SW"}, {F::postcode, "20 00"}}),
         {{F::postal, "No spaces allowed"}, {F::postcode, "No spaces allowed"}}},
        {"one bank field may hold blanks", "EUR", eur({{F::bank1, "DE89 3704 0044 0532 0130 00"}}), {}},
    };
    int calls = 0;
    // The same form serves all the cases, so an error text left from an earlier case would show up
    // as a failure in a later one.
    WithdrawalForm form(60000, allOpen(), [&calls](WithdrawalRequest) -> QCoro::Task<> {
        ++calls;
        co_return;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(form.choose(QLatin1String(c.code)));
        // Writes to each field on show, including those a case doesn't name, so no value carries
        // over from the case before.
        for (int i = 0; i < WithdrawalEntries::fieldCount; ++i)
            if (QLineEdit* edit = form.input(F(i))) {
                const auto it = c.values.find(F(i));
                edit->setText(it == c.values.end() ? QString() : it->second);
            }
        const int before = calls;
        time.clock.advance(1000);
        await(form.submit());
        // Goes over the hidden fields as well: those have no expected error, so their error text
        // must be empty.
        for (int i = 0; i < WithdrawalEntries::fieldCount; ++i) {
            SCOPED_TRACE(i);
            const auto it = c.errors.find(F(i));
            EXPECT_EQ(form.errorText(F(i)), it == c.errors.end() ? QString() : it->second);
        }
        // A single error is enough to hold the request back, and a case without errors must send
        // exactly one.
        EXPECT_EQ(calls - before, c.errors.empty() ? 1 : 0);
    }
}

// The six texts of the request, and the joined parts split back into what was typed.
TEST_F(WithdrawalFormTest, RequestTexts) {
    struct Case {
        const char* code;
        std::map<F, QString> values;
        // In order: name, account, address, city, post and target currency.
        WithdrawalRequest expected;
    };
    // Parts are trimmed first and then joined with one blank, so " 062000" and "12345678 " become
    // "062000 12345678". CNY sends empty texts for the address, city and post it doesn't ask for.
    // The EUR account is a single field, so the blanks inside it are sent as typed.
    const Case cases[] = {
        {"AUD",
         {{F::name, " Jo Citizen "}, {F::bank1, " 062000"}, {F::bank2, "12345678 "}, {F::address, " 1 George St "},
          {F::city, "Sydney "}, {F::postal, " NSW "}, {F::postcode, " 2000 "}},
         {"Jo Citizen", "062000 12345678", "1 George St", "Sydney", "NSW 2000", "AUD"}},
        {"JPY",
         {{F::name, "Taro"}, {F::bank1, "0001"}, {F::bank2, " 123 "}, {F::bank3, "4567890"}, {F::address, "1-1 Chiyoda"},
          {F::city, "Tokyo"}, {F::postal, "100-0001"}},
         {"Taro", "0001 123 4567890", "1-1 Chiyoda", "Tokyo", "100-0001", "JPY"}},
        {"CNY", {{F::name, "Li Lei"}, {F::bank1, " li@example.com "}}, {"Li Lei", "li@example.com", "", "", "", "CNY"}},
        {"EUR",
         {{F::name, "Jo"}, {F::bank1, "DE89 3704 0044 0532 0130 00"}, {F::address, "Hauptstr. 1"}, {F::city, "Berlin"},
          {F::postal, "10115"}},
         {"Jo", "DE89 3704 0044 0532 0130 00", "Hauptstr. 1", "Berlin", "10115", "EUR"}},
    };
    std::vector<WithdrawalRequest> sent;
    WithdrawalForm form(60000, allOpen(), [&sent](WithdrawalRequest request) -> QCoro::Task<> {
        sent.push_back(std::move(request));
        co_return;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(form.choose(QLatin1String(c.code)));
        for (auto& [field, text] : c.values) form.input(field)->setText(text);
        time.clock.advance(1000);
        await(form.submit());
        // Guards back(), which must not be called on an empty vector. From the second case on it
        // can't tell whether a new request came; the count after the loop does that.
        ASSERT_FALSE(sent.empty());
        const WithdrawalRequest& r = sent.back();
        EXPECT_EQ(r.name, c.expected.name);
        EXPECT_EQ(r.account, c.expected.account);
        EXPECT_EQ(r.address, c.expected.address);
        EXPECT_EQ(r.city, c.expected.city);
        EXPECT_EQ(r.post, c.expected.post);
        EXPECT_EQ(r.targetCurrency, c.expected.targetCurrency);
        // Splitting back works just for accounts made of several parts. The single EUR field holds
        // blanks of its own and would fall into six pieces.
        if (form.input(F::bank2)) {
            QStringList parts;
            for (F f : {F::bank1, F::bank2, F::bank3})
                if (form.input(f)) parts << form.input(f)->text().trimmed();
            EXPECT_EQ(r.account.split(u' '), parts);
        }
    }
    EXPECT_EQ(sent.size(), std::size(cases));
}

TEST_F(WithdrawalFormTest, PickerOrderChoiceAndRoom) {
    QWidget window;
    window.resize(390, 844);
    auto* form = new WithdrawalForm(60000, allOpen(), {}, &window);
    // The form starts 200 pixels down, so positions in the form and in the window differ and a
    // mix-up of the two would show.
    form->setGeometry(0, 200, 390, 644);
    window.show();
    // Positions can be relied on once the window is exposed and the pending layout has run, so the
    // box is measured after both.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drainEvents();

    QWidget* box = form->pickerBox();
    // The bottom edge of the box in window coordinates, which the room and the list's position are
    // compared with.
    const int boxBottom = box->mapTo(&window, QPoint(0, box->height())).y();
    form->input(F::name)->setText("Jo");
    form->input(F::bank1)->setText("062000");
    form->input(F::city)->setText("Sydney");
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(form->isPickerOpen());
    // The room below the box: window height less the box's bottom less 8.
    EXPECT_NEAR(form->pickerMaxHeight(), 844 - boxBottom - qRound(ResponsiveMetrics::scaled(8)), 1.0);
    QListWidget* list = form->pickerList();
    ASSERT_EQ(list->count(), 21);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    EXPECT_EQ(rows.first(), "AED - UAE Dirham");
    // Index 19 is the last but one of 21 rows: CNY, straight after USD and before VND.
    EXPECT_EQ(rows.at(19), "CNY - Chinese Yuan");
    // The list opens with the current row on the selected currency.
    EXPECT_EQ(list->currentItem()->text(), "AUD - Australian Dollar");
    // Below the box, as wide as the box, no taller than the room measured.
    EXPECT_EQ(list->width(), box->width());
    EXPECT_EQ(list->geometry().top(), boxBottom + qRound(ResponsiveMetrics::scaled(4)));
    EXPECT_LE(list->height(), form->pickerMaxHeight());

    // A tap outside closes it and changes nothing.
    QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("withdrawal-title")), Qt::LeftButton);
    EXPECT_FALSE(form->isPickerOpen());
    EXPECT_EQ(form->selected().code, "AUD");

    // Choosing a row: it is selected, the bank details and the address are emptied, the name stays.
    QTest::mouseClick(box, Qt::LeftButton);
    // The list is fetched again after the second opening, because the earlier pointer belongs to a
    // picker that has been closed.
    list = form->pickerList();
    ASSERT_TRUE(list);
    // value(0) gives null when no row matches, so a missing row ends in the assertion instead of
    // an out-of-range access.
    QListWidgetItem* gbp = list->findItems(QStringLiteral("GBP - British Pound"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(gbp);
    // GBP may lie below the visible part of the list. Its rectangle is in viewport coordinates, so
    // the row is scrolled into view first and the click is sent to the viewport.
    list->scrollToItem(gbp);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(gbp).center());
    EXPECT_FALSE(form->isPickerOpen());
    EXPECT_EQ(form->selected().code, "GBP");
    // Fills the GBP fields so that the switch to USD has something to clear. USD shows the same
    // five fields, which makes it possible to read them afterwards.
    form->input(F::bank1)->setText("04-00-04");
    form->input(F::bank2)->setText("12345678");
    form->input(F::address)->setText("1 High St");
    form->input(F::city)->setText("London");
    form->input(F::postal)->setText("SW1A 1AA");
    ASSERT_TRUE(form->choose(QStringLiteral("USD")));
    EXPECT_EQ(form->input(F::name)->text(), "Jo");
    for (F f : {F::bank1, F::bank2, F::address, F::city, F::postal}) EXPECT_EQ(form->input(f)->text(), QString()) << f;
}

TEST_F(WithdrawalFormTest, CompletenessNoteFollowsLayoutNotKeystrokes) {
    QWidget window;
    window.resize(390, 844);
    auto* form = new WithdrawalForm(60000, Json::object(), {}, &window);
    form->resize(390, 844);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // CNY asks for a name and an account alone, so two inputs are enough to make the form
    // complete.
    ASSERT_TRUE(form->choose(QStringLiteral("CNY")));
    auto* note = form->findChild<QWidget*>(QStringLiteral("withdrawal-complete-note"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isHidden());
    form->input(F::name)->setText("Li Lei");
    form->input(F::bank1)->setText("li@example.com");
    EXPECT_TRUE(note->isHidden());  // typing alone does not lay the form out
    // A real change of width is needed to make the form lay itself out; setting the same size
    // again would send no resize event.
    form->resize(400, 844);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(shownText(*form, "withdrawal-complete-text"),
              "This will withdraw your entire wallet balance to the account details provided above.");
    // Blanks alone count as empty, so the next layout has to take the note away again.
    form->input(F::bank1)->setText("  ");
    form->resize(390, 844);
    EXPECT_TRUE(note->isHidden());
}

TEST_F(WithdrawalFormTest, OneRequestPerPress) {
    // A request that answers at once: a double press still sends one.
    int calls = 0;
    WithdrawalForm quick(60000, Json::object(), [&calls](WithdrawalRequest) -> QCoro::Task<> {
        ++calls;
        co_return;
    });
    fillAud(quick);
    quick.withdrawButton()->click();
    // One millisecond short of the interval, so the second press is dropped. The step of 1 further
    // down reaches the interval exactly and the press counts, which also shows that the dropped
    // press did not start the interval again.
    time.clock.advance(WithdrawalForm::kPressIntervalMs - 1);
    quick.withdrawButton()->click();
    EXPECT_EQ(calls, 1);
    time.clock.advance(1);
    quick.withdrawButton()->click();
    EXPECT_EQ(calls, 2);

    // A request that waits: presses while it runs send nothing, whatever the time.
    Hold hold;
    // A closed hold makes pass() wait until release() is called, so the request stays open for as
    // long as the test needs.
    hold.closed = true;
    int held = 0;
    WithdrawalForm slow(60000, Json::object(), [&held, &hold](WithdrawalRequest) -> QCoro::Task<> {
        ++held;
        co_await hold.pass();
    });
    fillAud(slow);
    // The throttle is shared across forms in the process, so the last press on the quick form
    // would otherwise swallow the first one on this form.
    time.clock.advance(WithdrawalForm::kPressIntervalMs);
    slow.withdrawButton()->click();
    EXPECT_TRUE(slow.isSubmitting());
    EXPECT_TRUE(slow.withdrawButton()->isBusy());
    // Moves the clock well on, so that it is the running request and not the press interval that
    // has to stop the next press.
    time.clock.advance(5000);
    slow.withdrawButton()->click();
    await(slow.submit());  // a direct call while submitting sends nothing either
    EXPECT_EQ(held, 1);
    // Releasing the hold resumes the request on the spot; the form is ready again without the
    // event loop having to run.
    hold.release();
    EXPECT_FALSE(slow.isSubmitting());
    EXPECT_FALSE(slow.withdrawButton()->isBusy());
}

TEST_F(WithdrawalFormTest, FailedRequestReopensTheFormAndPassesTheFailureOn) {
    WithdrawalForm form(60000, Json::object(), [](WithdrawalRequest) -> QCoro::Task<> {
        throw std::runtime_error("refused");
        // Not reached, but needed: the keyword makes the lambda a coroutine. Without it the
        // exception would leave the call itself and not arrive through the awaited task.
        co_return;
    });
    fillAud(form);
    // The failure has to reach whoever awaits submit(), while the form itself returns to its
    // normal state.
    EXPECT_THROW(await(form.submit()), std::runtime_error);
    EXPECT_FALSE(form.isSubmitting());
    EXPECT_EQ(form.input(F::bank2)->text(), "12345678");  // kept for another attempt
}

TEST_F(WithdrawalFormTest, ClosedWhileTheRequestRuns) {
    // Held by a unique_ptr so that the test can destroy the window while the request is still
    // waiting.
    auto window = std::make_unique<QWidget>();
    AppTheme::apply(window.get(), AppTheme::light());
    window->resize(390, 844);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Hold hold;
    hold.closed = true;
    bool finished = false;
    // The window's sheet holds the form, not the test. The QPointer turns null once the form is
    // deleted, which is how the test sees it go.
    QPointer<WithdrawalForm> form = WithdrawalForm::present(window.get(), 60000, Json::object(),
                                                            [&](WithdrawalRequest) -> QCoro::Task<> {
                                                                co_await hold.pass();
                                                                finished = true;
                                                            });
    ASSERT_TRUE(form);
    bool closedSignal = false;
    QObject::connect(form, &WithdrawalForm::closed, [&] { closedSignal = true; });
    EXPECT_EQ(ModalSheet::of(form)->content(), form.data());
    fillAud(*form);
    form->withdrawButton()->click();
    // Makes sure the request has started and is waiting; otherwise closing the form would test
    // nothing about a running request.
    ASSERT_TRUE(hold.holding());
    form->close();
    // The signal comes from within close(), before events are run and before the form is deleted.
    EXPECT_TRUE(closedSignal);
    window.reset();  // the sheet and the form go with the window
    drainEvents();
    EXPECT_FALSE(form);
    // Resumes the request after its form has been deleted, so whatever submit() does after the
    // wait must first find out whether the form still exists.
    hold.release();  // the request ends after the form: nothing touches it
    EXPECT_TRUE(finished);
}

// The wallet closes the form from inside its request once the service took it.
TEST_F(WithdrawalFormTest, ClosedByTheRequestItself) {
    auto window = std::make_unique<QWidget>();
    window->resize(390, 844);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The callback needs the form, but present() returns it only after taking the callback. The
    // shared pointer is filled in afterwards and both sides see the same value; the QPointer
    // inside it covers a form that is already gone.
    auto shown = std::make_shared<QPointer<WithdrawalForm>>();
    int sent = 0;
    *shown = WithdrawalForm::present(window.get(), 60000, Json::object(), [shown, &sent](WithdrawalRequest) -> QCoro::Task<> {
        ++sent;
        // Closes the form while its own submit() is still waiting for this task, so submit()
        // carries on in a form that has been closed.
        if (*shown) (*shown)->close();
        co_return;
    });
    QPointer<WithdrawalForm> form = *shown;
    bool closedSignal = false;
    QObject::connect(form, &WithdrawalForm::closed, [&] { closedSignal = true; });
    fillAud(*form);
    form->withdrawButton()->click();
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(closedSignal);
    drainEvents();
    // Events are run before and after the clock moves, so that both queued work and work that
    // waits for time are done before the sheet is looked for.
    time.clock.advance(1000);
    drainEvents();
    EXPECT_EQ(ModalSheet::top(window.get()), nullptr);
}

// Bank details stay out of the log and out of every text the form shows, whatever happens.
TEST_F(WithdrawalFormTest, BankDetailsReachNoLogOrMessage) {
    // Static because the message handler is a plain function pointer: the lambda can't capture,
    // but it can reach a static variable. It outlives the test, so it is cleared first in case the
    // test is run again in the same process.
    static QStringList logged;
    logged.clear();
    // The handler applies to the whole process, so the previous one is kept and put back at the
    // end.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    const QString secret = QStringLiteral("98765432101");
    {
        WithdrawalForm form(60000, Json::object(), [](WithdrawalRequest) -> QCoro::Task<> {
            throw std::runtime_error("refused");
            co_return;
        });
        fillAud(form);
        // Two ways to fail with the number filled in: first the form's own check refuses the
        // blank, then the request throws. The number must not turn up in the log on either path.
        form.input(F::bank2)->setText(secret + QStringLiteral(" 1"));  // refused: a blank inside
        await(form.submit());
        form.input(F::bank2)->setText(secret);
        time.clock.advance(1000);
        EXPECT_THROW(await(form.submit()), std::runtime_error);
        // Looks through the labels, hidden ones included. The input itself still holds the number
        // for another attempt and is not a label, so it isn't part of the search.
        for (const TextLabel* label : form.findChildren<TextLabel*>())
            EXPECT_FALSE(label->plainText().contains(secret)) << label->objectName().toStdString();
    }
    qInstallMessageHandler(previous);
    for (const QString& line : logged) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

}  // namespace
}  // namespace nimbara::test
