/*
 * Runs SettingsProvider against a preference store in a temporary folder, with fakes for the
 * platform's facts and a manual clock. A test gets a loaded holder from start(), changes it
 * through coroutines that test::await runs to their end, and compares the holder's values, the
 * count of change notifications and the keys in the store. restart() resets the store and builds a
 * new holder, so what it shows must come from disk. The store, the plug-in registry and the
 * route-mode sink are shared by the whole process, so set-up installs them and tear-down takes
 * them away.
 */
#include "app/shell/settings/settings_provider.h"

#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "support/fakes_device_identity.h"
#include "support/fakes_package_info.h"
#include "support/fakes_platform_brightness.h"
#include "support/fakes_system_locale.h"
#include "support/full_disk.h"
#include "support/test_support.h"

using namespace nimbara;
using Json = SettingsProvider::Json;
namespace keys = nimbara::prefkeys;

// Googletest finds this by argument-dependent lookup, so it has to be in QString's own namespace,
// the global one, and not in the anonymous namespace below. Failed comparisons then print the text
// in quotes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr qint64 kStart = 1'800'000'000'000;  // 2027-01-15T08:00:00Z
constexpr qint64 kOneDay = 86'400'000;

// Keeps one holder at a time over the store in `dir`. The fakes stay reachable through the shared
// pointers below, so a test can change a platform fact before or after the holder has loaded.
class SettingsProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path() + "/prefs";
        // Done before a holder exists, so the first open already reads this test's folder.
        Preferences::resetForTesting(dir);
        PluginRegistry::clear();
        registerPlugin<PackageInfo>(package);
        registerPlugin<DeviceIdentity>(device);
        registerPlugin<SystemLocale>(systemLocale);
        registerPlugin<PlatformBrightness>(brightness);
        // The lambda keeps the fixture's address, which is why tear-down replaces the sink with an
        // empty one.
        SettingsProvider::setRouteModeSink([this](bool global) { routeModes.push_back(global); });
        sink = addDevLogSink([this](const DevLogLine& line) {
            if (line.tag == "SettingsProvider") log.push_back(line.message);
        });
    }
    void TearDown() override {
        // The holder goes first, while the store, the fakes and the sinks it uses are still in
        // place.
        holder.reset();
        removeDevLogSink(sink);
        SettingsProvider::setRouteModeSink({});
        PluginRegistry::clear();
        Preferences::resetForTesting({});
    }

    // A fresh holder over the store as it is now, loaded.
    SettingsProvider& start() {
        // Ends the previous holder, so a reference returned by an earlier start() or restart() is
        // dead after this call; tests take the new one or go through `holder`.
        holder.reset();
        holder = std::make_unique<SettingsProvider>();
        // Reset and connected before the load is awaited: a notification sent meanwhile would
        // count. Tests rely on 0 after start().
        notified = 0;
        QObject::connect(holder.get(), &ChangeNotifier::changed, [this] { ++notified; });
        test::await(holder->ready());
        return *holder;
    }
    // What a new process sees: the store read again from its file.
    SettingsProvider& restart() {
        holder.reset();
        // Forgets the values held in memory; start() alone would build the holder over the same
        // open store.
        Preferences::resetForTesting(dir);
        return start();
    }
    // A store whose file can never be written: a plain file sits where its
    // directory should be. Values still change in memory.
    SettingsProvider& startUnwritable() {
        const QString blocker = tmp.path() + "/blocked";
        QFile f(blocker);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // `dir` is left as it is, so restart() would go back to the writable folder.
        Preferences::resetForTesting(blocker);
        return start();
    }
    // Opened on each call and not kept, because restart() resets the store behind it.
    Preferences& store() { return *test::await(Preferences::open()); }
    // Writes past the holder, without its checks or its notifications; tests use it to plant
    // stored values for a load to find.
    void put(const QString& key, const QString& value) { test::await(store().setString(key, value)); }

    // First among the members, so it is in force before the others are built and until they are
    // gone.
    ScopedManualClock time{kStart};
    QTemporaryDir tmp;
    QString dir;
    std::shared_ptr<test::FakePackageInfo> package = std::make_shared<test::FakePackageInfo>();
    std::shared_ptr<test::FakeDeviceIdentity> device = std::make_shared<test::FakeDeviceIdentity>();
    std::shared_ptr<test::FakeSystemLocale> systemLocale = std::make_shared<test::FakeSystemLocale>();
    std::shared_ptr<test::FakePlatformBrightness> brightness = std::make_shared<test::FakePlatformBrightness>();
    std::unique_ptr<SettingsProvider> holder;
    std::vector<bool> routeModes;
    std::vector<QString> log;
    int notified = 0;
    int sink = 0;
};

Json parse(const char* text) { return Json::parse(text); }
// value() throws when the key is absent, so a missing entry fails the test instead of comparing as
// empty.
Json stored(Preferences& p, const QString& key) { return Json::parse(p.getString(key).value().toStdString()); }
Json fileJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    // With false as the last argument broken JSON gives a discarded value, not an exception, so
    // the caller's comparison fails in the normal way.
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

}  // namespace

// ---------------------------------------------------------------- loading

TEST_F(SettingsProviderTest, FreshInstallFollowsTheSystemAndHoldsNothing) {
    auto& s = start();
    EXPECT_TRUE(s.isReady());
    EXPECT_EQ(s.themeMode(), ThemeMode::system);
    EXPECT_FALSE(s.hasThemePreference());
    EXPECT_EQ(s.locale(), std::nullopt);
    EXPECT_EQ(s.localeCode(), "en_US");
    EXPECT_FALSE(s.routeModeGlobal());
    // The sink is told once during the load, even though no mode was ever stored.
    EXPECT_EQ(routeModes, std::vector<bool>{false});
    EXPECT_FALSE(s.showServiceLogs());
    EXPECT_EQ(s.serviceLogTapCount(), 0);
    EXPECT_EQ(s.appVersion(), "1.2.3");
    EXPECT_EQ(s.versionLabel(), "v1.2.3");
    EXPECT_EQ(s.deviceInfo()->dump(),
              R"({"name":"Test Model 1,1","serial":"0F6C2A1E-3B4D-4C5E-8F70-112233445566","system":"linux 6.1"})");
    EXPECT_EQ(s.encodedConfig(), std::nullopt);
    EXPECT_EQ(s.selectedZone(), std::nullopt);
    EXPECT_EQ(s.membershipExpiredAt(), std::nullopt);
    for (const auto* field : {&s.serverList(), &s.cachedMembership(), &s.cachedProducts(), &s.cachedBonuses(),
                              &s.referralRules(), &s.downlineData(), &s.commissionStats(), &s.commissionHistory(),
                              &s.referralStats(), &s.supportTickets()})
        EXPECT_EQ(*field, std::nullopt);
    EXPECT_TRUE(s.ticketLastSeen().empty());
    EXPECT_FALSE(s.hasCachedMembership());
    EXPECT_FALSE(s.hasCachedProducts());
    // With nothing known the answer is the cautious one: no expiry counts as expired, and no
    // configuration counts as stale.
    EXPECT_TRUE(s.isMembershipExpired());
    EXPECT_TRUE(s.isEngineConfigStale());
    EXPECT_TRUE(store().keys().isEmpty());  // loading writes nothing
}

TEST_F(SettingsProviderTest, ReadyCanBeAwaitedByEveryone) {
    SettingsProvider s;
    auto first = s.ready();
    auto second = s.ready();
    // Awaited in reverse order, and a third time after the load has ended: no caller depends on
    // another's await. The tasks are moved because a QCoro task cannot be copied.
    test::await(std::move(second));
    test::await(std::move(first));
    test::await(s.ready());
    EXPECT_TRUE(s.isReady());
}

TEST_F(SettingsProviderTest, UnreadablePlatformFactsFallBack) {
    package->fail = true;
    // Set before start(), because the facts are read during the load.
    device->fail = true;
    auto& s = start();
    EXPECT_EQ(s.appVersion(), "");
    EXPECT_EQ(s.versionLabel(), "");
    EXPECT_EQ(s.deviceInfo()->dump(), R"({"name":"Unknown Device","serial":"unknown","system":"unknown"})");
}

TEST_F(SettingsProviderTest, StoredThemeIsReadOnlyWithItsFlag) {
    // Absent keys are part of the table, hence the optionals. The text counts only when the flag
    // is true, and "lightdark", which holds both names, reads as light.
    struct Case {
        std::optional<bool> flag;
        std::optional<QString> text;
        ThemeMode expected;
    };
    const Case cases[] = {
        {true, QString("ThemeMode.light"), ThemeMode::light},
        {true, QString("ThemeMode.dark"), ThemeMode::dark},
        {true, QString("lightdark"), ThemeMode::light},
        {true, QString("ThemeMode.system"), ThemeMode::system},
        {true, std::nullopt, ThemeMode::system},
        {false, QString("ThemeMode.dark"), ThemeMode::system},
        {std::nullopt, QString("ThemeMode.dark"), ThemeMode::system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>").toStdString());
        // The store lives on across the cases, so both keys go first; otherwise a case with an
        // absent key would see the one before it.
        test::await(store().remove(keys::hasThemePreference));
        test::await(store().remove(keys::themeMode));
        if (c.flag) test::await(store().setBool(keys::hasThemePreference, *c.flag));
        if (c.text) put(keys::themeMode, *c.text);
        EXPECT_EQ(restart().themeMode(), c.expected);
    }
    // A flag of the wrong kind is a failed load: system.
    put(keys::hasThemePreference, "true");
    put(keys::themeMode, "ThemeMode.dark");
    EXPECT_EQ(restart().themeMode(), ThemeMode::system);
}

TEST_F(SettingsProviderTest, JsonCachesLoadOnlyWhenTheyDecodeToTheirShape) {
    // `read` is a pointer to the accessor, called as (s.*f.read)(). `list` chooses the shape a
    // cache must have: an array of objects, or one object.
    struct Field {
        QLatin1String key;
        const std::optional<Json>& (SettingsProvider::*read)() const;
        bool list;
    };
    const Field fields[] = {
        {keys::serverList, &SettingsProvider::serverList, true},
        {keys::cachedMembership, &SettingsProvider::cachedMembership, false},
        {keys::cachedProducts, &SettingsProvider::cachedProducts, true},
        {keys::cachedBonuses, &SettingsProvider::cachedBonuses, true},
        {keys::cachedReferralRules, &SettingsProvider::referralRules, false},
        {keys::cachedDownlineData, &SettingsProvider::downlineData, false},
        {keys::cachedCommissionStats, &SettingsProvider::commissionStats, false},
        {keys::cachedCommissionHistory, &SettingsProvider::commissionHistory, true},
        {keys::cachedReferralStats, &SettingsProvider::referralStats, false},
        {keys::cachedSupportTickets, &SettingsProvider::supportTickets, true},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.key.data());
        // The keys are not in alphabetical order, so a reader that sorts them would fail the
        // comparison of the dumps.
        const char* good = f.list ? R"([{"id":"2","b":1,"a":2},{}])" : R"({"z":1,"a":{"n":[1,2]}})";
        put(f.key, good);
        auto& s = restart();
        ASSERT_TRUE((s.*f.read)().has_value());
        EXPECT_EQ((s.*f.read)()->dump(), parse(good).dump());  // key order kept

        // In turn: broken JSON, the other shape, an array with one element that is no object (a
        // bare number for the object caches), null, and a string. One wrong element refuses the
        // whole list.
        const char* bad[] = {"{not json", f.list ? R"({"a":1})" : R"([{"a":1}])", f.list ? R"([{"a":1},2])" : "3",
                             "null", R"("text")"};
        for (const char* text : bad) {
            put(f.key, text);
            EXPECT_EQ((restart().*f.read)(), std::nullopt) << text;
        }
        put(f.key, "");
        EXPECT_EQ((restart().*f.read)(), std::nullopt);
        // The same key now holds an integer instead of text, and that too must end in none.
        test::await(store().setInt(f.key, 7));  // wrong kind
        EXPECT_EQ((restart().*f.read)(), std::nullopt);
        test::await(store().remove(f.key));
    }
}

TEST_F(SettingsProviderTest, TicketLastSeenLoadsEveryValueAsText) {
    // Values that are not strings become their JSON text, so 5 is kept as "5" and null as "null".
    // A document that is not an object gives an empty map.
    put(keys::supportTicketLastSeen, R"({"t1":"2027-01-01T10:00:00Z","t2":5,"t3":null})");
    const std::map<QString, QString> expected{{"t1", "2027-01-01T10:00:00Z"}, {"t2", "5"}, {"t3", "null"}};
    EXPECT_EQ(restart().ticketLastSeen(), expected);
    for (const char* bad : {"[1]", "{oops", "\"x\""}) {
        put(keys::supportTicketLastSeen, bad);
        EXPECT_TRUE(restart().ticketLastSeen().empty()) << bad;
    }
}

TEST_F(SettingsProviderTest, FlagsAndEngineConfigurationOfTheWrongKindLoadAsNone) {
    // Each pair loads as a whole: the text in the route mode also costs the valid log flag, and
    // the unreadable save time costs the valid configuration text.
    test::await(store().setBool(keys::showServiceLogs, true));
    put(keys::routeModeGlobal, "yes");
    put(keys::encodedConfig, "Y29uZmln");
    put(keys::encodedConfigSavedAt, "yesterday");
    auto& s = restart();
    EXPECT_FALSE(s.showServiceLogs());
    EXPECT_FALSE(s.routeModeGlobal());
    EXPECT_EQ(s.encodedConfig(), std::nullopt);
    EXPECT_EQ(s.encodedConfigSavedAt(), std::nullopt);
}

// ---------------------------------------------------------------- theme and language

TEST_F(SettingsProviderTest, ToggleGoesFromSystemToDarkThenAlternatesAndSurvivesARestart) {
    // The fake is asked on each isDarkMode() call, so the change below shows without a reload.
    brightness->dark = true;
    auto& s = start();
    EXPECT_TRUE(s.isDarkMode());  // system follows the platform
    brightness->dark = false;
    EXPECT_FALSE(s.isDarkMode());

    s.toggleTheme();
    EXPECT_EQ(s.themeMode(), ThemeMode::dark);  // even though the system was dark before
    EXPECT_TRUE(s.hasThemePreference());
    EXPECT_TRUE(s.isDarkMode());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store().getString(keys::themeMode), QString("ThemeMode.dark"));
    EXPECT_EQ(store().getBool(keys::hasThemePreference), true);

    // From here on the toggle swaps dark and light and does not return to system.
    s.toggleTheme();
    EXPECT_EQ(s.themeMode(), ThemeMode::light);
    EXPECT_EQ(store().getString(keys::themeMode), QString("ThemeMode.light"));
    s.toggleTheme();
    EXPECT_EQ(s.themeMode(), ThemeMode::dark);

    test::await(s.setThemeMode(ThemeMode::dark));  // unchanged: nothing happens
    EXPECT_EQ(notified, 3);

    EXPECT_EQ(restart().themeMode(), ThemeMode::dark);
}

TEST_F(SettingsProviderTest, LanguageIsStoredParsedAndCanonical) {
    auto& s = start();
    test::await(s.setLanguage(QString("zh_SG")));
    EXPECT_EQ(s.locale(), (UiLocale{"zh", "SG"}));
    EXPECT_EQ(s.localeCode(), "zh_SG");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store().getString(keys::appLanguage), QString("zh_SG"));
    EXPECT_EQ(restart().locale(), (UiLocale{"zh", "SG"}));

    auto& again = restart();
    // None removes the key instead of storing an empty text, and localeCode() then follows the
    // platform's locale.
    test::await(again.setLanguage(std::nullopt));
    EXPECT_EQ(again.locale(), std::nullopt);
    EXPECT_FALSE(store().contains(keys::appLanguage));
    systemLocale->code = "de";
    EXPECT_EQ(again.localeCode(), "de");
    EXPECT_EQ(restart().locale(), std::nullopt);
}

TEST_F(SettingsProviderTest, LocaleCodesAreCanonical) {
    auto& s = start();
    // Retired codes are replaced (in, iw and jw by id, he and jv, the region BU by MM) and the
    // region is put in upper case: pt_br becomes pt_BR.
    const std::pair<const char*, const char*> chosen[] = {
        {"in_BU", "id_MM"}, {"iw", "he"}, {"jw", "jv"}, {"fil", "fil"}, {"zh", "zh"}, {"en", "en"}, {"pt_br", "pt_BR"},
    };
    for (const auto& [code, canonical] : chosen) {
        test::await(s.setLanguage(QString(code)));
        EXPECT_EQ(s.localeCode(), QString(canonical)) << code;
    }
    // Without a choice localeCode() uses the platform's code, which is made canonical as well; the
    // script in zh_Hant_TW is dropped.
    test::await(s.setLanguage(std::nullopt));
    const std::pair<const char*, const char*> platform[] = {
        {"in_ID", "id_ID"}, {"zh_Hant_TW", "zh_TW"}, {"en_US", "en_US"}, {"ja", "ja"},
    };
    for (const auto& [code, canonical] : platform) {
        systemLocale->code = code;
        EXPECT_EQ(s.localeCode(), QString(canonical)) << code;
    }
}

// A code without an underscore has an empty region, not a missing one; a third part is ignored.
TEST(ParseLocaleCode, SplitsLanguageAndRegion) {
    EXPECT_EQ(parseLocaleCode("zh_SG"), (UiLocale{"zh", "SG"}));
    EXPECT_EQ(parseLocaleCode("en"), (UiLocale{"en", ""}));
    EXPECT_EQ(parseLocaleCode("a_b_c"), (UiLocale{"a", "b"}));
}

// ---------------------------------------------------------------- service-log taps

TEST_F(SettingsProviderTest, FiveQuickTapsRevealTheServiceLog) {
    auto& s = start();
    // Each gap is 1 ms short of the two-second limit, which runs from the latest tap: five taps
    // spread over 7996 ms still add up.
    for (int i = 0; i < 4; ++i) {
        s.countServiceLogTap();
        time.clock.advance(1999);
    }
    EXPECT_EQ(s.serviceLogTapCount(), 4);
    EXPECT_EQ(notified, 0);

    s.countServiceLogTap();  // not awaited: the new state is there at once
    EXPECT_EQ(s.serviceLogTapCount(), 5);
    EXPECT_TRUE(s.showServiceLogs());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store().getBool(keys::showServiceLogs), true);

    time.clock.advance(5000);  // the reset timer was cancelled
    // With the log already shown, another tap neither counts nor notifies.
    test::await(s.countServiceLogTap());
    EXPECT_EQ(s.serviceLogTapCount(), 5);
    EXPECT_EQ(notified, 1);
    // No reset is left waiting that could take the count back to 0.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST_F(SettingsProviderTest, APauseOfTwoSecondsStartsTheCountAgain) {
    auto& s = start();
    for (int i = 0; i < 4; ++i) s.countServiceLogTap();
    // Exactly two seconds is already a pause: the count falls from 4 to 0, and the next tap is the
    // first.
    time.clock.advance(2000);
    EXPECT_EQ(s.serviceLogTapCount(), 0);
    s.countServiceLogTap();
    EXPECT_EQ(s.serviceLogTapCount(), 1);
    EXPECT_FALSE(s.showServiceLogs());
    EXPECT_FALSE(store().contains(keys::showServiceLogs));
}

TEST_F(SettingsProviderTest, AfterClearAllOneTapRevealsAgainButARestartCountsFromZero) {
    auto& s = start();
    for (int i = 0; i < 5; ++i) s.countServiceLogTap();
    // clearAll() hides the log and removes its stored flag but leaves the count at 5, so one more
    // tap is enough. The count lives in memory only, which is why the restart shows 0.
    test::await(s.clearAll());
    EXPECT_FALSE(s.showServiceLogs());
    EXPECT_EQ(s.serviceLogTapCount(), 5);
    s.countServiceLogTap();
    EXPECT_TRUE(s.showServiceLogs());

    auto& next = restart();
    EXPECT_TRUE(next.showServiceLogs());
    EXPECT_EQ(next.serviceLogTapCount(), 0);
}

// ---------------------------------------------------------------- route mode and zone

TEST_F(SettingsProviderTest, RouteModeGoesToTheSinkAndStaysUnprefixed) {
    auto& s = start();
    // The load already reported a mode to the sink; that entry goes, so the checks see only the
    // ones from here.
    routeModes.clear();
    test::await(s.setRouteModeGlobal(true));
    EXPECT_TRUE(s.routeModeGlobal());
    EXPECT_EQ(routeModes, std::vector<bool>{true});
    EXPECT_EQ(notified, 1);
    // The key is spelled out here instead of taken from prefkeys, so a change to the constant's
    // text would fail the test.
    EXPECT_EQ(store().getBool("route_mode_global"), true);

    // Setting the mode it already has reaches neither the sink nor the listeners.
    test::await(s.setRouteModeGlobal(true));
    EXPECT_EQ(routeModes.size(), 1u);
    EXPECT_EQ(notified, 1);

    routeModes.clear();
    EXPECT_TRUE(restart().routeModeGlobal());
    EXPECT_EQ(routeModes, std::vector<bool>{true});
}

TEST_F(SettingsProviderTest, SelectedZoneIsStoredAndRemovedWithNone) {
    auto& s = start();
    test::await(s.setSelectedZone(QString("JP")));
    EXPECT_EQ(s.selectedZone(), QString("JP"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(restart().selectedZone(), QString("JP"));
    test::await(holder->setSelectedZone(std::nullopt));
    EXPECT_EQ(holder->selectedZone(), std::nullopt);
    EXPECT_FALSE(store().contains(keys::selectedZone));
}

// ---------------------------------------------------------------- engine configuration

TEST_F(SettingsProviderTest, EngineConfigurationKeepsItsFirstSaveTimeAndIsFreshForExactly24Hours) {
    auto& s = start();
    // The age of a configuration counts from the first save of its text. Saved at kStart and again
    // an hour later, it is still fresh at kStart plus 86,400,000 ms and stale one millisecond
    // after that.
    test::await(s.saveEncodedConfig("Y29uZmlnLTE="));
    EXPECT_EQ(s.encodedConfig(), QString("Y29uZmlnLTE="));
    EXPECT_EQ(s.encodedConfigSavedAt()->toMSecsSinceEpoch(), kStart);
    EXPECT_EQ(s.encodedConfigSavedAt()->timeSpec(), Qt::UTC);
    EXPECT_EQ(store().getInt(keys::encodedConfigSavedAt), kStart);
    EXPECT_EQ(notified, 1);

    time.clock.advance(3'600'000);
    test::await(s.saveEncodedConfig("Y29uZmlnLTE="));  // same text: the first save time stays
    EXPECT_EQ(s.encodedConfigSavedAt()->toMSecsSinceEpoch(), kStart);
    EXPECT_EQ(store().getInt(keys::encodedConfigSavedAt), kStart);
    EXPECT_EQ(notified, 2);

    time.clock.advance(kOneDay - 3'600'000);
    EXPECT_FALSE(s.isEngineConfigStale());
    EXPECT_FALSE(restart().isEngineConfigStale());  // the save time came back from the store
    time.clock.advance(1);
    EXPECT_TRUE(holder->isEngineConfigStale());

    test::await(holder->saveEncodedConfig("Y29uZmlnLTI="));
    // Another text takes the current time, and so becomes fresh.
    EXPECT_EQ(holder->encodedConfigSavedAt()->toMSecsSinceEpoch(), kStart + kOneDay + 1);
    EXPECT_FALSE(holder->isEngineConfigStale());
    // An empty configuration is stale however recent its save.
    test::await(holder->saveEncodedConfig(""));
    EXPECT_TRUE(holder->isEngineConfigStale());
}

TEST_F(SettingsProviderTest, AConfigurationSavedWhileTheClockWasAheadIsStale) {
    // The clock now against the save time: behind it (set back since) the age is
    // unknown, so the configuration is stale, also after a restart.
    struct Case {
        const char* name;
        qint64 clockMovesMs;
        bool stale;
    };
    const Case cases[] = {
        {"behind by an hour", -3'600'000, true},
        {"behind by a millisecond", -1, true},
        {"equal", 0, false},
        {"ahead by a day", kOneDay, false},
        {"ahead by a day and a millisecond", kOneDay + 1, true},
    };
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to kStart before the save, so `clockMovesMs` is exactly the age that the check
        // sees.
        time.clock.setWallMs(kStart);
        // A different text each time makes the save take the clock's current time, kStart, instead
        // of keeping an earlier save time.
        test::await(start().saveEncodedConfig(QString("Y29uZmln-%1").arg(++saved)));
        time.clock.setWallMs(kStart + c.clockMovesMs);
        EXPECT_EQ(holder->isEngineConfigStale(), c.stale);
        EXPECT_EQ(restart().isEngineConfigStale(), c.stale);
    }
}

TEST_F(SettingsProviderTest, SavesOnAFullDiskAreReportedOncePerEpisodeAndWrittenByTheNextWrite) {
    // Outside the small disk the test hands itself to runThisTestInside() and ends here; the rest
    // runs only where inside() gives a disk.
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    dir = disk->folder() + "/prefs";
    Preferences::resetForTesting(dir);
    int reports = 0;
    // Each restart makes a new holder, so the signal is connected again; `reports` counts across
    // all of them.
    auto watch = [&](SettingsProvider& s) {
        QObject::connect(&s, &SettingsProvider::savesFailed, [&] { ++reports; });
        return &s;
    };
    SettingsProvider* s = watch(start());
    test::await(s->setSelectedZone("JP"));
    EXPECT_EQ(reports, 0);

    // The four saves below miss the file as one episode, which ends only when a write succeeds.
    disk->fill();
    test::await(s->setThemeMode(ThemeMode::dark));
    test::await(s->setLanguage("de"));
    test::await(s->saveCachedProducts(parse(R"([{"id": 1}])")));
    test::await(s->setRouteModeGlobal(true));
    EXPECT_EQ(reports, 1);  // one episode, one message
    EXPECT_EQ(s->themeMode(), ThemeMode::dark);  // the values hold in memory

    // Space again: another writer's write carries the settings kept in memory and
    // ends the episode.
    disk->free();
    put("unrelated", "x");
    // The new holder has only the file to read from, which shows that the one write brought all
    // the held-back settings to disk.
    s = watch(restart());
    EXPECT_EQ(s->themeMode(), ThemeMode::dark);
    EXPECT_EQ(s->localeCode(), QString("de"));
    EXPECT_TRUE(s->hasCachedProducts());
    EXPECT_TRUE(s->routeModeGlobal());
    EXPECT_EQ(s->selectedZone(), QString("JP"));

    // The next episode is told again, once.
    disk->fill();
    test::await(s->setThemeMode(ThemeMode::light));
    test::await(s->setSelectedZone(std::nullopt));
    EXPECT_EQ(reports, 2);
    disk->free();
    // A write that succeeds ends the episode, so the failure after it is reported again. The theme
    // changes each time because setting the current one would write nothing.
    test::await(s->setThemeMode(ThemeMode::dark));
    disk->fill();
    test::await(s->setThemeMode(ThemeMode::light));
    EXPECT_EQ(reports, 3);
}

TEST_F(SettingsProviderTest, ConfigurationWithoutSaveTimeIsStale) {
    put(keys::encodedConfig, "Y29uZmln");
    auto& s = restart();
    EXPECT_EQ(s.encodedConfig(), QString("Y29uZmln"));
    EXPECT_TRUE(s.isEngineConfigStale());
    // The rule that the same text keeps its time needs a time to keep; with none stored, this save
    // sets one.
    test::await(s.saveEncodedConfig("Y29uZmln"));  // gets a save time now
    EXPECT_FALSE(s.isEngineConfigStale());
}

// ---------------------------------------------------------------- membership

TEST_F(SettingsProviderTest, MembershipAndItsExpiryAreCachedTogether) {
    auto& s = start();
    // The expiry goes to a key of its own besides the full JSON, as the caller wrote it and
    // without a time zone being added.
    test::await(s.saveMembership(parse(R"({"status":"active","expired_at":"2027-02-01T00:00:00","paid":true})")));
    EXPECT_TRUE(s.hasCachedMembership());
    EXPECT_EQ(s.membershipExpiredAt(), QString("2027-02-01T00:00:00"));
    EXPECT_EQ(stored(store(), keys::cachedMembership).dump(),
              R"({"status":"active","expired_at":"2027-02-01T00:00:00","paid":true})");
    EXPECT_EQ(store().getString(keys::membershipExpiredAt), QString("2027-02-01T00:00:00"));

    test::await(s.saveMembership(parse(R"({"status":"active"})")));  // no expiry: the previous one stays
    EXPECT_EQ(s.membershipExpiredAt(), QString("2027-02-01T00:00:00"));
    // An empty expiry counts like a missing one: the membership is replaced, the earlier expiry
    // stays.
    test::await(s.saveMembership(parse(R"({"status":"active","expired_at":""})")));
    EXPECT_EQ(s.membershipExpiredAt(), QString("2027-02-01T00:00:00"));
    EXPECT_EQ(notified, 3);

    auto& next = restart();
    // The two keys can disagree after that: the JSON holds an empty expiry while the separate key
    // keeps the earlier date.
    EXPECT_EQ(next.cachedMembership()->dump(), R"({"status":"active","expired_at":""})");
    EXPECT_EQ(next.membershipExpiredAt(), QString("2027-02-01T00:00:00"));

    test::await(next.clearMembership());
    EXPECT_FALSE(next.hasCachedMembership());
    EXPECT_EQ(next.membershipExpiredAt(), std::nullopt);
    EXPECT_FALSE(store().contains(keys::cachedMembership));
    EXPECT_FALSE(store().contains(keys::membershipExpiredAt));
}

TEST_F(SettingsProviderTest, MembershipExpiryIsReadAsUtcAndOnlyAPassedOneHasExpired) {
    // A zone far from UTC shows whether a zoneless text is read as local time.
    const QByteArray savedTz = qgetenv("TZ");
    // Eight hours ahead of UTC: read as local time, 08:00 would be 00:00 UTC and the first case
    // would come out expired.
    qputenv("TZ", "Asia/Singapore");
    // Makes the C library take up the changed TZ at once.
    tzset();
    auto& s = start();
    const qint64 expiry = 1'800'000'000'000;  // 2027-01-15T08:00:00Z
    // 16:00+08:00 and 03:00-0500 both name 08:00 UTC. A date alone means its midnight: the 16th is
    // 16 hours after that instant, the 15th is 8 hours before it. Texts that cannot be read count
    // as expired even a day early.
    struct Case {
        const char* text;
        qint64 now;
        bool expired;
    };
    const Case cases[] = {
        {"2027-01-15T08:00:00", expiry - 3'600'000, false},  // local reading would say expired
        {"2027-01-15T08:00:00", expiry, false},              // strictly after only
        {"2027-01-15T08:00:00", expiry + 1, true},
        {"2027-01-15T08:00:00.500Z", expiry + 500, false},
        {"2027-01-15 08:00:00Z", expiry + 1, true},
        // An offset is honoured, not a reason to count the membership as expired.
        {"2027-01-15T16:00:00+08:00", expiry, false},
        {"2027-01-15T16:00:00+08:00", expiry + 1, true},
        {"2027-01-15T03:00:00-0500", expiry, false},
        {"2027-01-15T03:00:00-0500", expiry + 1, true},
        {"2027-01-15T08:00:00z", expiry, false},
        {"2027-01-15T08:00:00+25:00", expiry - kOneDay, true},
        {"2027-01-16", expiry, false},
        {"2027-01-15", expiry, true},
        {"not a time", expiry - kOneDay, true},
    };
    for (const auto& c : cases) {
        time.clock.setWallMs(c.now);
        test::await(s.saveMembership(Json{{"expired_at", c.text}}));
        EXPECT_EQ(s.isMembershipExpired(), c.expired) << c.text << " at " << c.now;
    }
    test::await(s.clearMembership());
    EXPECT_TRUE(s.isMembershipExpired());
    // A TZ that was not set is removed again, since setting it to an empty text is a different
    // state.
    if (savedTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", savedTz);
    tzset();
}

// ---------------------------------------------------------------- tickets

TEST_F(SettingsProviderTest, TicketSeenTimeOnlyMovesForward) {
    auto& s = start();
    test::await(s.markTicketSeen("42", "2027-01-10T10:00:00Z"));
    EXPECT_EQ(s.ticketLastSeen().at("42"), "2027-01-10T10:00:00Z");
    EXPECT_EQ(notified, 1);

    // The cases run in this order on one holder. Each expected value is what the earlier ones
    // left, and only the last time, one millisecond later than the stored one, moves it.
    struct Case {
        const char* id;
        const char* time;
        const char* expected;  // the stored time of ticket 42 afterwards
    };
    const Case cases[] = {
        {"42", "2027-01-10T10:00:00", "2027-01-10T10:00:00Z"},  // the same instant
        {"42", "2027-01-09T23:00:00Z", "2027-01-10T10:00:00Z"},
        {"42", "yesterday", "2027-01-10T10:00:00Z"},
        {"42", "", "2027-01-10T10:00:00Z"},
        {"", "2027-02-01T00:00:00Z", "2027-01-10T10:00:00Z"},
        {"42", "2027-01-10T10:00:00.001", "2027-01-10T10:00:00.001"},  // the caller's text is kept
    };
    for (const auto& c : cases) {
        test::await(s.markTicketSeen(c.id, c.time));
        EXPECT_EQ(s.ticketLastSeen().at("42"), QString(c.expected)) << c.id << " " << c.time;
    }
    // The empty id made no entry, and the five refused marks sent no notification: the two counted
    // are the first mark and the last case.
    EXPECT_EQ(s.ticketLastSeen().size(), 1u);
    EXPECT_EQ(notified, 2);

    test::await(s.markTicketSeen("7", "2027-01-01T00:00:00Z"));
    EXPECT_EQ(stored(store(), keys::supportTicketLastSeen),
              parse(R"({"42":"2027-01-10T10:00:00.001","7":"2027-01-01T00:00:00Z"})"));
    EXPECT_EQ(restart().ticketLastSeen().size(), 2u);
}

TEST_F(SettingsProviderTest, AStoredSeenTimeThatDoesNotParseIsReplaced) {
    put(keys::supportTicketLastSeen, R"({"42":"garbage"})");
    auto& s = restart();
    // 2020 is long before the other dates, but an unreadable stored time has nothing to compare
    // with, so it is accepted.
    test::await(s.markTicketSeen("42", "2020-01-01T00:00:00Z"));
    EXPECT_EQ(s.ticketLastSeen().at("42"), "2020-01-01T00:00:00Z");
}

// ---------------------------------------------------------------- legal documents

TEST_F(SettingsProviderTest, CompleteLegalDocumentsAreCachedWithHashAndTime) {
    auto& s = start();
    // Entries that are not objects are dropped before saving. The hash is taken from the first
    // document and trimmed for its own key; the document keeps it untouched.
    const Json docs = parse(R"([{"user_agreement":"Terms","privacy_policy":"Privacy","hash":"  abc123 \n"},
                                "skipped", 3,
                                {"user_agreement":"T2","privacy_policy":"P2"}])");
    EXPECT_TRUE(test::await(s.saveLegalDocuments(docs)));
    EXPECT_EQ(store().getString(keys::legalDocumentsHash), QString("abc123"));
    EXPECT_EQ(store().getInt(keys::legalDocumentsSyncedAt), kStart);
    const auto loaded = test::await(s.loadLegalDocuments());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, parse(R"([{"user_agreement":"Terms","privacy_policy":"Privacy","hash":"  abc123 \n"},
                                 {"user_agreement":"T2","privacy_policy":"P2"}])"));

    // A first document without a hash drops the stored hash.
    EXPECT_TRUE(test::await(s.saveLegalDocuments(parse(R"([{"user_agreement":"T","privacy_policy":"P"}])"))));
    EXPECT_FALSE(store().contains(keys::legalDocumentsHash));
    EXPECT_EQ(test::await(restart().loadLegalDocuments())->size(), 1u);
}

TEST_F(SettingsProviderTest, IncompleteLegalDocumentsAreRefusedAndNothingIsWritten) {
    auto& s = start();
    // Two kinds of refusal share the result false. A document with a missing, null or blank text
    // is incomplete; a field of the wrong type is reported as a failed save. The documents are
    // judged in order, so a missing text in the first one wins over a number in the second.
    struct Case {
        const char* docs;
        const char* logged;
    };
    const Case cases[] = {
        {"[]", "Refusing to cache incomplete legal documents"},
        {R"(["not a document"])", "Refusing to cache incomplete legal documents"},
        {R"({"user_agreement":"T","privacy_policy":"P"})", "Refusing to cache incomplete legal documents"},
        {R"([{"user_agreement":"T","privacy_policy":"  "}])", "Refusing to cache incomplete legal documents"},
        {R"([{"user_agreement":"T","privacy_policy":"P"},{"privacy_policy":"P"}])",
         "Refusing to cache incomplete legal documents"},
        {R"([{"user_agreement":"T","privacy_policy":null}])", "Refusing to cache incomplete legal documents"},
        {R"([{"privacy_policy":"P"},{"user_agreement":5,"privacy_policy":"P"}])",
         "Refusing to cache incomplete legal documents"},
        {R"([{"user_agreement":5,"privacy_policy":"P"}])", "Failed to save legal documents: user_agreement is not text"},
        {R"([{"user_agreement":"T","privacy_policy":"P","hash":7}])", "Failed to save legal documents: hash is not text"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the comparison also shows that exactly one line was logged.
        log.clear();
        EXPECT_FALSE(test::await(s.saveLegalDocuments(parse(c.docs)))) << c.docs;
        EXPECT_EQ(log, std::vector<QString>{c.logged}) << c.docs;
    }
    EXPECT_TRUE(store().keys().isEmpty());
    EXPECT_EQ(test::await(s.loadLegalDocuments()), std::nullopt);
}

TEST_F(SettingsProviderTest, StoredLegalDocumentsLoadOnlyFromAnArray) {
    auto& s = start();
    // Loading asks only for an array and drops entries that are not objects; unlike saving, it
    // does not demand complete documents. An empty array is returned as such, not as none.
    put(keys::legalDocuments, R"([{"user_agreement":"T"},1,[]])");
    EXPECT_EQ(test::await(s.loadLegalDocuments()), parse(R"([{"user_agreement":"T"}])"));
    put(keys::legalDocuments, "[]");
    EXPECT_EQ(test::await(s.loadLegalDocuments()), Json::array());
    put(keys::legalDocuments, R"({"user_agreement":"T"})");
    EXPECT_EQ(test::await(s.loadLegalDocuments()), std::nullopt);
    put(keys::legalDocuments, "");
    EXPECT_EQ(test::await(s.loadLegalDocuments()), std::nullopt);
    // A wrong shape and an empty text are quiet; only JSON that does not parse is logged.
    EXPECT_TRUE(log.empty());
    put(keys::legalDocuments, "[{broken");
    EXPECT_EQ(test::await(s.loadLegalDocuments()), std::nullopt);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].startsWith("Failed to load legal documents: ")) << log[0].toStdString();
}

// ---------------------------------------------------------------- plain caches

TEST_F(SettingsProviderTest, PlainCacheSavesNotifyStoreAndComeBack) {
    // One row per cache: the pointers let the same loop call each saver and its reader. A saver
    // takes its Json by value, so the coroutine owns it while it waits.
    struct Save {
        QCoro::Task<> (SettingsProvider::*save)(Json);
        const std::optional<Json>& (SettingsProvider::*read)() const;
        QLatin1String key;
        const char* value;
    };
    const Save saves[] = {
        {&SettingsProvider::saveCachedProducts, &SettingsProvider::cachedProducts, keys::cachedProducts,
         R"([{"id":"p1","price":499}])"},
        {&SettingsProvider::saveCachedBonuses, &SettingsProvider::cachedBonuses, keys::cachedBonuses,
         R"([{"name":"refer_bonus","days":7}])"},
        {&SettingsProvider::saveServerList, &SettingsProvider::serverList, keys::serverList, R"([{"zone":"JP"}])"},
        {&SettingsProvider::saveSupportTickets, &SettingsProvider::supportTickets, keys::cachedSupportTickets,
         R"([{"id":"42","title":"Help"}])"},
        {&SettingsProvider::saveCommissionHistory, &SettingsProvider::commissionHistory, keys::cachedCommissionHistory,
         R"([{"amount":100}])"},
        {&SettingsProvider::saveReferralRules, &SettingsProvider::referralRules, keys::cachedReferralRules,
         R"({"rate":0.1})"},
        {&SettingsProvider::saveReferralStats, &SettingsProvider::referralStats, keys::cachedReferralStats,
         R"({"count":3})"},
        {&SettingsProvider::saveCommissionStats, &SettingsProvider::commissionStats, keys::cachedCommissionStats,
         R"({"total":900})"},
        {&SettingsProvider::saveDownline, &SettingsProvider::downlineData, keys::cachedDownlineData,
         R"({"levels":[]})"},
    };
    auto& s = start();
    int expectedNotifications = 0;
    for (const auto& c : saves) {
        test::await((s.*c.save)(parse(c.value)));
        EXPECT_EQ(++expectedNotifications, notified) << c.key.data();
        EXPECT_EQ((s.*c.read)(), parse(c.value)) << c.key.data();
        // The large account caches have files of their own, out of the preference file.
        const QString own = SettingsProvider::accountCacheFile(c.key);
        // An empty path means that the key has no file and stays in the store.
        if (own.isEmpty()) {
            EXPECT_EQ(stored(store(), c.key), parse(c.value)) << c.key.data();
        } else {
            EXPECT_FALSE(store().contains(c.key)) << c.key.data();
            EXPECT_EQ(fileJson(own), parse(c.value)) << c.key.data();
        }
    }
    EXPECT_TRUE(s.hasCachedProducts());
    EXPECT_TRUE(s.hasCachedCommissionHistory());
    auto& next = restart();
    for (const auto& c : saves) EXPECT_EQ((next.*c.read)(), parse(c.value)) << c.key.data();

    test::await(next.saveCachedProducts(Json::array()));
    EXPECT_FALSE(next.hasCachedProducts());
}

// A history written by an earlier build into the preference file moves to its own
// file; the account's end removes the files.
TEST_F(SettingsProviderTest, TheLargeAccountCachesLiveInFilesOfTheirOwn) {
    const char* history = R"([{"id":"1","amount":100}])";
    const char* downline = R"({"levels":"1","downline":[[{"id":"2"}]]})";
    put(keys::cachedCommissionHistory, history);
    put(keys::cachedDownlineData, downline);
    // By the time both accessors have been read, the texts are in their files and the keys gone
    // from the store.
    auto& s = restart();
    EXPECT_EQ(s.commissionHistory(), parse(history));
    EXPECT_EQ(s.downlineData(), parse(downline));
    EXPECT_FALSE(store().contains(keys::cachedCommissionHistory));
    EXPECT_FALSE(store().contains(keys::cachedDownlineData));
    EXPECT_EQ(fileJson(SettingsProvider::accountCacheFile(keys::cachedCommissionHistory)), parse(history));

    auto& next = restart();
    EXPECT_EQ(next.commissionHistory(), parse(history));
    EXPECT_EQ(next.downlineData(), parse(downline));
    // The inner QFileInfo gives the folder of the file, and the mask picks the two bits that must
    // be off: the group and other users may not list it.
    EXPECT_EQ(QFileInfo(QFileInfo(SettingsProvider::accountCacheFile(keys::cachedDownlineData)).path()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              0);

    test::await(next.clearAccountCaches());
    EXPECT_EQ(next.commissionHistory(), std::nullopt);
    for (const QString& file : SettingsProvider::accountCacheFiles()) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(restart().commissionHistory(), std::nullopt);
}

// A long history is megabytes of JSON and nothing before the first frame shows it:
// the large caches are read when first looked at, not while the holder loads.
TEST_F(SettingsProviderTest, TheLargeAccountCachesAreReadWhenFirstLookedAt) {
    test::await(start().saveCommissionHistory(parse(R"([{"id":"1"}])")));
    test::await(holder->saveDownline(parse(R"({"levels":"1"})")));
    // Loads from files that hold "1"; they are then overwritten with "2" behind the holder.
    // Reading "2" below proves that the files had not been read by the time the load ended.
    auto& s = restart();
    const auto rewrite = [](const QString& key, const char* text) {
        QFile file(SettingsProvider::accountCacheFile(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    rewrite(keys::cachedCommissionHistory, R"([{"id":"2"}])");
    rewrite(keys::cachedDownlineData, R"({"levels":"2"})");
    // This is asked before any accessor, so it has to answer from the file.
    EXPECT_TRUE(s.hasCachedCommissionHistory());
    EXPECT_EQ(s.commissionHistory(), parse(R"([{"id":"2"}])"));
    EXPECT_EQ(s.downlineData(), parse(R"({"levels":"2"})"));

    // Cleared before anyone looked: nothing is read back from the files.
    auto& next = restart();
    test::await(next.clearAccountCaches());
    EXPECT_EQ(next.commissionHistory(), std::nullopt);
    EXPECT_EQ(next.downlineData(), std::nullopt);
}

// ---------------------------------------------------------------- clearAll

TEST_F(SettingsProviderTest, ClearAllDropsTheUsersCachesAndKeepsTheRest) {
    auto& s = start();
    test::await(s.setThemeMode(ThemeMode::light));
    test::await(s.setLanguage(QString("fr")));
    test::await(s.setRouteModeGlobal(true));
    test::await(s.setSelectedZone(QString("SG")));
    test::await(s.saveEncodedConfig("Y29uZmln"));
    test::await(s.saveServerList(parse(R"([{"zone":"SG"}])")));
    test::await(s.saveMembership(parse(R"({"status":"active","expired_at":"2027-03-01T00:00:00Z"})")));
    test::await(s.saveCachedProducts(parse(R"([{"id":"p"}])")));
    test::await(s.saveCachedBonuses(parse(R"([{"name":"b"}])")));
    test::await(s.saveReferralRules(parse(R"({"r":1})")));
    test::await(s.saveReferralStats(parse(R"({"s":1})")));
    test::await(s.saveCommissionStats(parse(R"({"c":1})")));
    test::await(s.saveCommissionHistory(parse(R"([{"h":1}])")));
    test::await(s.saveDownline(parse(R"({"d":1})")));
    test::await(s.saveSupportTickets(parse(R"([{"id":"1"}])")));
    test::await(s.markTicketSeen("1", "2027-01-01T00:00:00Z"));
    EXPECT_TRUE(test::await(s.saveLegalDocuments(parse(R"([{"user_agreement":"T","privacy_policy":"P","hash":"h"}])"))));
    for (int i = 0; i < 5; ++i) s.countServiceLogTap();
    // These five keys go straight to the store; clearAll() has to remove the first three and leave
    // the last two.
    put(keys::userBonusStatus, R"({"code":0})");
    put(keys::ticketLastSeenAt, "{}");
    test::await(store().setBool(keys::hasPurchasedProduct, true));
    put(keys::currentUser, R"({"id":"u"})");
    put(keys::apiEndpointEncoded, "endpoint");

    // Only the notifications of clearAll() itself count from here; how many there are is left
    // open.
    notified = 0;
    test::await(s.clearAll());
    EXPECT_GT(notified, 0);

    // Two names are close: ticketLastSeenAt is removed here, supportTicketLastSeen is in the kept
    // list.
    const QLatin1String removed[] = {
        keys::encodedConfig, keys::encodedConfigSavedAt, keys::serverList, keys::selectedZone,
        keys::cachedMembership, keys::membershipExpiredAt, keys::cachedProducts, keys::cachedBonuses,
        keys::legalDocuments, keys::legalDocumentsHash, keys::legalDocumentsSyncedAt, keys::userBonusStatus,
        keys::cachedReferralRules, keys::cachedSupportTickets, keys::ticketLastSeenAt, keys::hasPurchasedProduct,
        keys::showServiceLogs, keys::cachedReferralStats, keys::cachedCommissionStats,
        keys::cachedCommissionHistory, keys::cachedDownlineData,
    };
    for (const auto& key : removed) EXPECT_FALSE(store().contains(key)) << key.data();
    // The caches with files are not in the store in any case, so their files are checked as well.
    for (const QString& file : SettingsProvider::accountCacheFiles()) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    const QLatin1String kept[] = {
        keys::themeMode, keys::hasThemePreference, keys::appLanguage, keys::routeModeGlobal,
        keys::supportTicketLastSeen, keys::currentUser, keys::apiEndpointEncoded,
    };
    for (const auto& key : kept) EXPECT_TRUE(store().contains(key)) << key.data();

    // Memory is checked apart from the store: a clear that only removed keys would leave the old
    // values showing until a restart.
    EXPECT_EQ(s.encodedConfig(), std::nullopt);
    EXPECT_EQ(s.encodedConfigSavedAt(), std::nullopt);
    EXPECT_EQ(s.serverList(), std::nullopt);
    EXPECT_EQ(s.selectedZone(), std::nullopt);
    EXPECT_EQ(s.cachedMembership(), std::nullopt);
    EXPECT_EQ(s.membershipExpiredAt(), std::nullopt);
    EXPECT_EQ(s.cachedProducts(), std::nullopt);
    EXPECT_EQ(s.cachedBonuses(), std::nullopt);
    EXPECT_EQ(s.referralRules(), std::nullopt);
    EXPECT_EQ(s.supportTickets(), std::nullopt);
    EXPECT_FALSE(s.showServiceLogs());

    EXPECT_EQ(s.themeMode(), ThemeMode::light);
    EXPECT_EQ(s.localeCode(), "fr");
    EXPECT_TRUE(s.routeModeGlobal());
    EXPECT_EQ(s.ticketLastSeen().size(), 1u);
    // The account's referral figures go with it.
    EXPECT_EQ(s.referralStats(), std::nullopt);
    EXPECT_EQ(s.commissionStats(), std::nullopt);
    EXPECT_EQ(s.commissionHistory(), std::nullopt);
    EXPECT_EQ(s.downlineData(), std::nullopt);
    // Facts about the device and the app are not the account's; they stay without a new load.
    EXPECT_TRUE(s.deviceInfo().has_value());
    EXPECT_EQ(s.appVersion(), "1.2.3");
    EXPECT_EQ(s.serviceLogTapCount(), 5);

    auto& next = restart();
    EXPECT_EQ(next.encodedConfig(), std::nullopt);
    EXPECT_EQ(next.cachedProducts(), std::nullopt);
    EXPECT_EQ(next.themeMode(), ThemeMode::light);
    EXPECT_EQ(next.referralStats(), std::nullopt);
}

TEST_F(SettingsProviderTest, EveryNotificationOfAClearFindsTheAccountsValuesGone) {
    // The account holder re-applies a cached membership when the settings notify: a
    // notification that still shows it would bring the signed-out account back.
    auto& s = start();
    test::await(s.setSelectedZone(QString("SG")));
    test::await(s.saveEncodedConfig("Y29uZmln"));
    test::await(s.saveServerList(parse(R"([{"zone":"SG"}])")));
    test::await(s.saveMembership(parse(R"({"status":"active","expired_at":"2027-03-01T00:00:00Z"})")));
    test::await(s.saveCachedProducts(parse(R"([{"id":"p"}])")));
    test::await(s.saveSupportTickets(parse(R"([{"id":"1"}])")));
    test::await(s.saveReferralStats(parse(R"({"s":1})")));
    QStringList seen;
    // Looks at the holder at the moment of each notification, not after the clear, and notes each
    // value still showing.
    const auto connection = QObject::connect(&s, &ChangeNotifier::changed, [&] {
        if (s.cachedMembership()) seen << QStringLiteral("membership");
        if (s.membershipExpiredAt()) seen << QStringLiteral("expiry");
        if (s.encodedConfig()) seen << QStringLiteral("configuration");
        if (s.selectedZone()) seen << QStringLiteral("zone");
        if (s.serverList()) seen << QStringLiteral("servers");
        if (s.cachedProducts()) seen << QStringLiteral("products");
        if (s.supportTickets()) seen << QStringLiteral("tickets");
        if (s.referralStats()) seen << QStringLiteral("referral figures");
    });
    notified = 0;
    test::await(s.clearAll());
    // The lambda writes to the local `seen`, and the holder lives on until tear-down, so the
    // connection must end here.
    QObject::disconnect(connection);
    // Without one notification the empty list below would prove nothing.
    EXPECT_GT(notified, 0);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u',').toStdString();
}

TEST_F(SettingsProviderTest, ClearAllWhenSignedOutIsHarmless) {
    auto& s = start();
    // An empty store still gives a notification, and clearing adds no keys of its own.
    test::await(s.clearAll());
    EXPECT_GT(notified, 0);
    EXPECT_TRUE(store().keys().isEmpty());
}

// ---------------------------------------------------------------- store failures

namespace {
// At file scope because a Qt message handler is a plain function and cannot capture a test's
// locals.
QStringList storeWarnings;
// Keeps only the messages of the store's category; while it is installed the others are not
// printed.
void captureStoreWarnings(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QByteArray(context.category) == "nimbara.preferences") storeWarnings << message;
}
}  // namespace

TEST_F(SettingsProviderTest, WritesThatMissTheFileKeepTheNewValuesAndEveryStepRuns) {
    storeWarnings.clear();
    // Installed before the store is opened, so a warning at that point would be caught too.
    const QtMessageHandler previous = qInstallMessageHandler(captureStoreWarnings);
    auto& s = startUnwritable();
    test::await(s.setThemeMode(ThemeMode::dark));
    EXPECT_EQ(s.themeMode(), ThemeMode::dark);
    test::await(s.setSelectedZone(QString("JP")));
    EXPECT_EQ(s.selectedZone(), QString("JP"));
    test::await(s.saveEncodedConfig("Y29uZmln"));
    EXPECT_EQ(s.encodedConfig(), QString("Y29uZmln"));
    test::await(s.saveMembership(parse(R"({"expired_at":"2028-01-01T00:00:00Z"})")));
    EXPECT_TRUE(s.hasCachedMembership());
    test::await(s.saveServerList(parse(R"([{"zone":"JP"}])")));
    test::await(s.saveSupportTickets(parse(R"([{"id":"1"}])")));
    test::await(s.saveReferralStats(parse(R"({"s":1})")));
    for (int i = 0; i < 5; ++i) test::await(s.countServiceLogTap());

    // Sign-out's clear runs to its end: nothing of the account stays in memory.
    test::await(s.clearAll());
    EXPECT_EQ(s.encodedConfig(), std::nullopt);
    EXPECT_EQ(s.selectedZone(), std::nullopt);
    EXPECT_FALSE(s.hasCachedMembership());
    EXPECT_EQ(s.serverList(), std::nullopt);
    EXPECT_EQ(s.supportTickets(), std::nullopt);
    EXPECT_EQ(s.referralStats(), std::nullopt);
    EXPECT_FALSE(s.showServiceLogs());
    // Put back before the last check, so that later messages reach the earlier handler again.
    qInstallMessageHandler(previous);
    // Many writes missed the file, but the store warned once.
    EXPECT_EQ(storeWarnings.size(), 1) << storeWarnings.join(u'|').toStdString();
}

TEST_F(SettingsProviderTest, LanguageAndRevealNotifyAfterTheirWriteEvenWhenItMissesTheFile) {
    auto& s = startUnwritable();
    test::await(s.setLanguage(QString("ja")));
    EXPECT_EQ(s.localeCode(), QString("ja"));
    EXPECT_EQ(notified, 1);

    for (int i = 0; i < 5; ++i) test::await(s.countServiceLogTap());
    EXPECT_TRUE(s.showServiceLogs());
    // One for the language and one for the fifth tap; the four before it are silent.
    EXPECT_EQ(notified, 2);
}

TEST_F(SettingsProviderTest, OperationsThatCatchFailuresStillWorkInMemory) {
    auto& s = startUnwritable();
    test::await(s.setRouteModeGlobal(true));
    EXPECT_TRUE(s.routeModeGlobal());
    EXPECT_TRUE(log.empty());

    test::await(s.markTicketSeen("42", "2027-01-10T10:00:00Z"));
    EXPECT_EQ(s.ticketLastSeen().at("42"), "2027-01-10T10:00:00Z");

    // True although the file was missed: the documents are in the store's memory, and the load
    // below finds them there.
    EXPECT_TRUE(test::await(s.saveLegalDocuments(parse(R"([{"user_agreement":"T","privacy_policy":"P"}])"))));
    EXPECT_TRUE(test::await(s.loadLegalDocuments()).has_value());
}
