/*
 * Drives the static settings actions against real settings and account holders, with the platform
 * services faked and navigation only recorded. The actions find their holders by way of the widget
 * they are given, so each test decides which ones to attach, and a missing holder is a case of its
 * own. Time moves only when a test pumps it, and stored values go to a temporary directory. SetUp
 * installs several process-wide objects that TearDown has to take out again.
 */
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/shell/ui/views/action_row.h"
#include "app/root/actions/settings_actions.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QAbstractButton>
#include <QLabel>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/fakes_haptics.h"
#include "support/fakes_platform_brightness.h"
#include "support/fakes_system_locale.h"
#include "support/test_support.h"

using namespace nimbara;
using namespace nimbara::test;
using Json = nlohmann::ordered_json;

namespace {

// Records where the app was sent.
class RecordingNavigator final : public AppNavigator {
public:
    void go(const QString& location) override { gone.push_back(location); }
    // Completes at once with an empty result, so an action that awaits the pushed page is not held
    // up.
    QCoro::Task<QVariant> push(const QString& location) override {
        pushed.push_back(location);
        co_return QVariant();
    }
    bool pop(const QVariant&) override { return false; }
    bool canPop() const override { return false; }
    // Follows go alone; a pushed page does not change the location.
    QString location() const override { return gone.empty() ? QString() : gone.back(); }
    QWidget* rootContext() const override { return root; }
    std::vector<QString> gone;
    std::vector<QString> pushed;
    QWidget* root = nullptr;
};

// The widgets are nested as window, scope and context. Holders are attached above context, which
// is what the tests hand to the actions, so a lookup has to climb from there.
class SettingsActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is set before the preferences are opened, so this test starts from an
        // empty store.
        Preferences::resetForTesting(prefsDir.path());
        prefs = test::await(Preferences::open());
        registerPlugin<Haptics>(haptics);
        registerPlugin<SystemLocale>(locale);
        registerPlugin<PlatformBrightness>(std::make_shared<FakePlatformBrightness>());
        // Tests write to the shared build settings directly, so a copy is kept and put back in
        // TearDown.
        savedSettings = BuildSettings::current();
        window.resize(834, 1194);
        auto* layout = new QVBoxLayout(&window);
        scope = new QWidget;
        layout->addWidget(scope);
        context = new QWidget(scope);
        navigator.root = scope;
        AppNavigator::setInstance(&navigator);
        // The provider captures this fixture, so it must be removed before the fixture goes.
        ZizMessenger::setRootContextProvider([this] { return scope; });
        window.show();
    }
    void TearDown() override {
        // The opener set by the website test refers to that test's local variables, which are gone
        // by now, so it is dropped first.
        SettingsActions::setLinkOpener({});
        AppNavigator::setInstance(nullptr);
        ZizMessenger::setRootContextProvider({});
        BuildSettings::current() = savedSettings;
        // Runs what is still queued while the window and the holders exist.
        pump();
    }

    // Waits until the settings are loaded before attaching them, so no action sees a half-read
    // holder. They are attached to the window as well, for lookups that start outside scope. The
    // holder is owned by scope and goes with it.
    SettingsProvider* withSettings() {
        settings = new SettingsProvider(scope);
        test::await(settings->ready());
        ProviderScope::attach<SettingsProvider>(scope, settings);
        ProviderScope::attach<SettingsProvider>(&window, settings);
        return settings;
    }
    ApiProvider* withAccount(bool signedIn) {
        if (signedIn) {
            Json user = Json::object();
            user["id"] = 3;
            // The token and the user are set before the holder is built, so it finds them from the
            // start.
            service.setToken(QStringLiteral("t"));
            service.setUser(user);
        }
        api = new ApiProvider(service, scope);
        ProviderScope::attach<ApiProvider>(scope, api);
        return api;
    }
    // Events are handled before the clock moves, so that timers already asked for are running when
    // it does, and again afterwards for what became due. Each side makes several passes because
    // one handled event can queue another.
    void pump(qint64 ms = 0) {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        time.clock.advance(ms);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Null when no message is on screen, which the tests use to check that nothing was said.
    MessageStrip* message() { return ZizMessenger::visibleMessage(context); }

    ScopedManualClock time;
    QTemporaryDir prefsDir;
    Preferences* prefs = nullptr;
    std::shared_ptr<FakeHaptics> haptics = std::make_shared<FakeHaptics>();
    std::shared_ptr<FakeSystemLocale> locale = std::make_shared<FakeSystemLocale>();
    BuildSettings savedSettings;
    QWidget window;
    QWidget* scope = nullptr;
    QWidget* context = nullptr;
    RecordingNavigator navigator;
    ApiClient client;
    // Built from client, which must therefore be declared first.
    ApiService service{client};
    SettingsProvider* settings = nullptr;
    ApiProvider* api = nullptr;
};

}  // namespace

// Two effects hang on one tap: the toggle runs each time, while the service log is revealed from
// the fifth tap on. Starting closed, five toggles leave it open and the sixth closes it.
TEST_F(SettingsActionsTest, AboutTapsRevealTheServiceLogOnTheFifthAndToggleEveryTime) {
    withSettings();
    bool open = false;
    const auto toggle = [&] { open = !open; };
    for (int tap = 1; tap <= 4; ++tap) {
        SettingsActions::onAboutTapped(context, toggle);
        // A second passes between the taps, so the count must survive such pauses.
        pump(1'000);
        EXPECT_FALSE(message()) << tap;
    }
    SettingsActions::onAboutTapped(context, toggle);
    EXPECT_TRUE(open);  // five toggles
    EXPECT_TRUE(settings->showServiceLogs());
    MessageStrip* strip = message();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->message(), QStringLiteral("Developer mode activated"));
    ASSERT_TRUE(strip->actionButton());
    EXPECT_EQ(strip->actionButton()->text(), QStringLiteral("Go to Dashboard"));
    // Taken just before the click, so the growth below can only come from the message's button and
    // not from the taps.
    const std::size_t haptics5 = haptics->played.size();
    strip->actionButton()->click();
    EXPECT_GT(haptics->played.size(), haptics5);
    ASSERT_FALSE(navigator.gone.empty());
    EXPECT_EQ(navigator.gone.back(), QStringLiteral("/dashboard"));

    // A sixth tap later: the count stays at 5, the message shows again.
    pump(5'000);
    SettingsActions::onAboutTapped(context, toggle);
    EXPECT_FALSE(open);
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->message(), QStringLiteral("Developer mode activated"));
    EXPECT_EQ(haptics->played.front(), HapticFeedback::lightImpact);
}

// Five taps would normally reveal the service log, but without a settings holder there is nowhere
// to keep that, so there is no message either.
TEST_F(SettingsActionsTest, AboutWithoutSettingsHolderOnlyToggles) {
    bool open = false;
    for (int i = 0; i < 5; ++i) SettingsActions::onAboutTapped(context, [&] { open = !open; });
    EXPECT_TRUE(open);
    EXPECT_FALSE(message());
}

TEST_F(SettingsActionsTest, WebsitePlaceholderLinkAndFailure) {
    std::vector<QUrl> opened;
    bool fail = false;
    SettingsActions::setLinkOpener([&](QUrl url) -> QCoro::Task<bool> {
        // This is a coroutine, so the exception comes out where the caller awaits the task. The
        // action has to catch it there and turn it into a message.
        if (fail) throw std::runtime_error("no browser");
        opened.push_back(url);
        co_return false;  // the answer is not looked at
    });
    struct Case {
        const char* address;
        bool placeholder;
    };
    // The decision rests on the host: example.com and example.org, also with www and a path,
    // anything under .invalid, and an empty address. The last case starts with the same letters as
    // example.com but is another domain, so comparing prefixes would be wrong.
    for (const Case& c : {Case{"https://example.com", true}, Case{"https://www.example.org/x", true},
                          Case{"https://nimbara.invalid", true}, Case{"", true}, Case{"https://nimbara-vpn.net", false},
                          Case{"https://example.community", false}})
        EXPECT_EQ(SettingsActions::isPlaceholderWebsite(QString::fromLatin1(c.address)), c.placeholder) << c.address;

    // With a placeholder address the opener must not be reached at all; the user gets an
    // explanation instead.
    BuildSettings::current().webSite = QStringLiteral("https://example.com");
    test::await(SettingsActions::openWebsite(context));
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->message(), QStringLiteral("Local demo only \u2014 no Torvane website is configured."));
    EXPECT_TRUE(opened.empty());

    BuildSettings::current().webSite = QStringLiteral("https://nimbara-vpn.net/");
    test::await(SettingsActions::openWebsite(context));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://nimbara-vpn.net/")));

    // From here the opener throws before it records anything, and the exception must end as an
    // error message and not leave the action.
    fail = true;
    test::await(SettingsActions::openWebsite(context));
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->kind(), ZizMessengerType::error);
    EXPECT_EQ(message()->message(), QStringLiteral("Service unavailable"));
}

TEST_F(SettingsActionsTest, SupportEntryByAccountStateAndItsBadge) {
    // No account holder: an error.
    SettingsActions::onSupportTapped(context);
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->message(), QStringLiteral("Service unavailable"));

    withSettings();
    // A holder without a token: the tap warns and goes to the profile page with the login guide,
    // and the support page is not pushed.
    withAccount(false);
    SettingsActions::onSupportTapped(context);
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->kind(), ZizMessengerType::warning);
    EXPECT_EQ(message()->message(), QStringLiteral("Please login to continue"));
    ASSERT_FALSE(navigator.gone.empty());
    EXPECT_EQ(navigator.gone.back(), QStringLiteral("/profile?showLoginGuide=true"));
    EXPECT_TRUE(navigator.pushed.empty());

    Json user = Json::object();
    user["id"] = 3;
    // The holder from above is kept and only the service is signed in, so the next tap has to read
    // the account state afresh.
    service.setToken(QStringLiteral("t"));
    service.setUser(user);
    ActionRow* tile = SettingsActions::buildSupportMenuTile(context);
    tile->tap();
    ASSERT_EQ(navigator.pushed.size(), 1u);
    EXPECT_EQ(navigator.pushed.front(), QStringLiteral("/support"));
    // No tickets are stored yet, so the row has no dot.
    EXPECT_FALSE(tile->findChild<QWidget*>(QStringLiteral("support-unread-dot")));
    delete tile;

    // The dot: a ticket the staff answered that was never opened; once seen, none.
    test::await(settings->saveSupportTickets(Json::parse(
        R"([{"id":5,"status":"open"},{"id":6,"status":"ADMIN_RESPONDED","responses":[{"from":"admin","time":"2024-05-01T10:00:00Z"}]}])")));
    tile = SettingsActions::buildSupportMenuTile(context);
    EXPECT_TRUE(tile->findChild<QWidget*>(QStringLiteral("support-unread-dot")));
    delete tile;
    // The same moment as the reply, written with milliseconds. The two must be compared as times:
    // as text, "00Z" sorts after "00.000Z" and the reply would still look newer than the last
    // visit.
    test::await(settings->markTicketSeen(QStringLiteral("6"), QStringLiteral("2024-05-01T10:00:00.000Z")));
    EXPECT_FALSE(SettingsActions::hasSupportBadge(context));
    // A later staff reply brings it back.
    test::await(settings->saveSupportTickets(Json::parse(
        R"([{"id":6,"status":"admin_responded","responses":"[{\"from\":\"admin\",\"time\":\"2024-05-02T10:00:00\"}]"}])")));
    EXPECT_TRUE(SettingsActions::hasSupportBadge(context));
}

// The service out of reach (this client knows no endpoint): the cached copy, else the
// sheet's own fallback.
TEST_F(SettingsActionsTest, LegalDocumentsOfflineAreTheCachedCopyElseTheSheetsFallback) {
    withSettings();
    withAccount(false);
    // Reads the text of the open sheet and then closes it, so the next document does not meet an
    // old one. The texts in brackets stand for a missing sheet or label, which makes a failed
    // check say what was absent.
    const auto shownText = [&]() -> QString {
        pump(400);
        ModalSheet* sheet = ModalSheet::top(context);
        if (!sheet) return QStringLiteral("(no sheet)");
        auto* text = sheet->findChild<QLabel*>(QStringLiteral("legal-document-text"));
        const QString shown = text ? text->text() : QStringLiteral("(no text)");
        sheet->dismiss();
        pump(400);
        return shown;
    };
    test::await(SettingsActions::showPrivacyPolicy(context));
    EXPECT_TRUE(shownText().contains(QStringLiteral("Service unavailable")));

    // The save reports whether it worked, and that is checked first, since the rest would
    // otherwise show the fallback again.
    ASSERT_TRUE(test::await(settings->saveLegalDocuments(
        Json::parse(R"([{"user_agreement":"  Cached terms  ","privacy_policy":"Cached privacy","hash":"h1"}])"))));
    test::await(SettingsActions::showPrivacyPolicy(context));
    EXPECT_TRUE(shownText().contains(QStringLiteral("Cached privacy")));
    test::await(SettingsActions::showUserAgreement(context));
    const QString terms = shownText();
    // The angle brackets show that the text sits directly between two tags, so any space left
    // around it would break the match.
    EXPECT_TRUE(terms.contains(QStringLiteral(">Cached terms<"))) << terms.toStdString();  // trimmed
    // No holders at all: no document.
    const std::optional<Json> none = test::await(SettingsActions::fetchLegalDocumentForDisplay(nullptr, nullptr));
    EXPECT_FALSE(none);
}

TEST_F(SettingsActionsTest, LanguageTileNamesAndThePicker) {
    // Without a holder: "System Default" and the code "system".
    EXPECT_EQ(SettingsActions::languageTileName(context), QStringLiteral("System Default"));
    EXPECT_EQ(SettingsActions::currentLanguageCode(context), QStringLiteral("system"));

    withSettings();
    // No language is stored in either case, so the name depends on the system's: en_US reads
    // "System Default", while de is shown by its own name.
    locale->code = QStringLiteral("en_US");
    EXPECT_EQ(SettingsActions::languageTileName(context), QStringLiteral("System Default"));
    locale->code = QStringLiteral("de");
    EXPECT_EQ(SettingsActions::languageTileName(context), QStringLiteral("Deutsch"));

    // ASSERT cannot be used in a lambda that returns a value, so the sheet is only expected here
    // and the caller asserts it before use.
    auto openPicker = [&] {
        SettingsActions::showLanguagePicker(context);
        pump(400);
        ModalSheet* sheet = ModalSheet::top(context);
        EXPECT_TRUE(sheet);
        return sheet;
    };
    // Picks the language rows by the start of their object names, leaving out any other button in
    // the sheet. They keep the order of the child widgets, which the fixed positions below rely
    // on.
    auto rowsOf = [](ModalSheet* sheet) {
        std::vector<QAbstractButton*> rows;
        for (auto* row : sheet->findChildren<QAbstractButton*>())
            if (row->objectName().startsWith(QStringLiteral("language-option-"))) rows.push_back(row);
        return rows;
    };

    ModalSheet* sheet = openPicker();
    ASSERT_TRUE(sheet);
    std::vector<QAbstractButton*> rows = rowsOf(sheet);
    // The system entry and 27 languages. The system entry comes first, so index 14 is the
    // fourteenth language.
    ASSERT_EQ(rows.size(), 28u);
    EXPECT_EQ(rows.front()->objectName(), QStringLiteral("language-option-system"));
    EXPECT_EQ(rows[14]->text(), QString::fromUtf8("简体中文(新加坡)"));
    // Compares two conditions for each row, so German has to be marked and all others, the system
    // entry included, must not be. German is marked although it comes from the system and was not
    // chosen.
    for (auto* row : rows)
        EXPECT_EQ(row->accessibleDescription() == QLatin1String("selected"),
                  row->objectName() == QLatin1String("language-option-de"));

    // Choosing Simplified Chinese (Singapore) stores "zh_SG" and closes the picker.
    rows[14]->click();
    pump(400);
    EXPECT_EQ(prefs->getString(prefkeys::appLanguage), QStringLiteral("zh_SG"));
    EXPECT_EQ(SettingsActions::languageTileName(context), QString::fromUtf8("简体中文(新加坡)"));
    // The sheet may still be on top while it closes, so that state is accepted as well.
    EXPECT_FALSE(ModalSheet::top(context) && !ModalSheet::top(context)->isClosing());

    // "System Default" removes the stored language.
    sheet = openPicker();
    ASSERT_TRUE(sheet);
    rowsOf(sheet).front()->click();
    pump(400);
    // The value has to be absent, not the word "system"; the holder's locale is then empty too.
    EXPECT_FALSE(prefs->getString(prefkeys::appLanguage));
    EXPECT_FALSE(settings->locale());
}

TEST_F(SettingsActionsTest, ThemeSwitchTogglesAndIsInertWithoutTheHolder) {
    EXPECT_FALSE(SettingsActions::isDarkMode(context));
    SettingsActions::toggleTheme(context);  // no holder: nothing, no failure
    withSettings();
    // Attaching the holder alone does not turn the theme dark, so the next toggle goes from light
    // to dark.
    EXPECT_FALSE(SettingsActions::isDarkMode(context));
    SettingsActions::toggleTheme(context);
    EXPECT_TRUE(SettingsActions::isDarkMode(context));
    EXPECT_EQ(settings->themeMode(), ThemeMode::dark);
    SettingsActions::toggleTheme(context);
    // The second toggle sets the light mode outright and does not hand the choice back to the
    // system.
    EXPECT_EQ(settings->themeMode(), ThemeMode::light);
}
