/*
 * Checks that a holder attached to a widget with ProviderScope can be found from that widget and
 * from those below it, with the nearest one of the wanted type winning. The fixture builds a
 * three-level chain of root, page and leaf, and registers fake platform plugins and temporary
 * preferences before a test creates its SettingsProvider.
 */
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "support/fakes_device_identity.h"
#include "support/fakes_package_info.h"
#include "support/fakes_platform_brightness.h"
#include "support/fakes_system_locale.h"

using namespace nimbara;

namespace {

class AccountHolder : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;
};

class ConnectionHolder : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;
};

class HolderLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test body be skipped, so no test runs with preferences in
        // an invalid directory.
        ASSERT_TRUE(tmp.isValid());
        Preferences::resetForTesting(tmp.path());
        PluginRegistry::clear();
        registerPlugin<PackageInfo>(std::make_shared<test::FakePackageInfo>());
        registerPlugin<DeviceIdentity>(std::make_shared<test::FakeDeviceIdentity>());
        registerPlugin<SystemLocale>(std::make_shared<test::FakeSystemLocale>());
        registerPlugin<PlatformBrightness>(std::make_shared<test::FakePlatformBrightness>());
        root = std::make_unique<QWidget>();
        page = new QWidget(root.get());
        leaf = new QWidget(page);
    }
    void TearDown() override {
        root.reset();
        PluginRegistry::clear();
        Preferences::resetForTesting({});
    }

    ScopedManualClock time;
    QTemporaryDir tmp;
    std::unique_ptr<QWidget> root;
    QWidget* page = nullptr;
    QWidget* leaf = nullptr;
};

TEST_F(HolderLookupTest, FindsTheNearestHolderOfTheWantedKind) {
    SettingsProvider settings;
    AccountHolder outerAccount;
    AccountHolder innerAccount;
    ProviderScope::attach(root.get(), &settings);
    ProviderScope::attach(root.get(), &outerAccount);
    // Attached between leaf and root, so a lookup from leaf meets it before outerAccount, while
    // one from root must not look down to it.
    ProviderScope::attach(page, &innerAccount);

    EXPECT_EQ(lookupSettingsProvider(leaf), &settings);
    EXPECT_EQ(lookupSettingsProvider(root.get()), &settings);
    EXPECT_EQ(lookupHolder<AccountHolder>(leaf), &innerAccount);
    EXPECT_EQ(lookupHolder<AccountHolder>(root.get()), &outerAccount);
    // Holders of another kind are not mistaken for the wanted one.
    EXPECT_EQ(lookupHolder<ConnectionHolder>(leaf), nullptr);
}

TEST_F(HolderLookupTest, NoHolderAboveGivesNone) {
    // Has no parent and nothing attached, so the search runs out and gives null; a null start
    // gives null too.
    QWidget alone;
    EXPECT_EQ(lookupSettingsProvider(&alone), nullptr);
    EXPECT_EQ(lookupSettingsProvider(nullptr), nullptr);
}

}  // namespace

#include "holder_lookups_test.moc"
