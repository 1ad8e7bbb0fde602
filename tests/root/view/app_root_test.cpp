#include "app/catalogue/app_localizations.h"
#include "app/root/view/landing_screen.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/settings/preference_keys.h"
#include "app/root/view/session_expired_dialog.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/theme/app_theme.h"
#include "platform/seams/platform_brightness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "root_fixture.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

class AppRootTest : public RootFixture {};

// The desktop as Qt's own palette reading sees it: the application style polishes the
// platform theme's palette, so this style turns the desktop's palette dark or light.
class DesktopStyle final : public QProxyStyle {
public:
    explicit DesktopStyle(const bool& dark) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), dark_(dark) {}
    using QProxyStyle::polish;
    void polish(QPalette& palette) override {
        QProxyStyle::polish(palette);
        if (!dark_) return;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, QColor(0x1C, 0x1C, 0x1C));
            palette.setColor(group, QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        }
    }

private:
    const bool& dark_;
};

// Counts the palette changes a window is told of.
class PaletteChanges final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) ++count;
        return QObject::eventFilter(watched, e);
    }
};

QWidget* deepChild(QWidget* page) {
    auto* a = new QWidget(page);
    auto* b = new QWidget(a);
    return new QWidget(b);
}

}  // namespace

TEST_F(AppRootTest, HoldersAreMadeOnFirstUseOnceAndFoundFromEveryScreen) {
    // The shop reads the account holder when it first shows (as the dashboard and the
    // account pages do); the router app's first build reads the settings holder.
    buildRoot({1440, 900}, QStringLiteral("/shop"));
    ASSERT_TRUE(root->madeSettingsProvider());

    // A screen deep in the tree that reads the account holder first finds it fully
    // attached: the connection holder is made with it.
    QWidget* deep = deepChild(router->currentPage());
    ApiProvider* api = lookupApiProvider<ApiProvider>(deep);
    ASSERT_TRUE(api);
    ASSERT_TRUE(root->madeZizProvider());
    EXPECT_EQ(api->settings(), root->madeSettingsProvider());
    EXPECT_EQ(api->ziz(), root->madeZizProvider());
    EXPECT_TRUE(NetworkWatcher::instance().isAttached());
    EXPECT_TRUE(NodeSelector::instance().isAttached());

    // The same three from any other screen, after any navigation.
    signIn();
    for (const char* location : {"/shop", "/wallet", "/profile", "/support"}) {
        router->go(QString::fromLatin1(location));
        settle(time.clock, 400);
        QWidget* there = deepChild(router->currentPage());
        EXPECT_EQ(lookupApiProvider<ApiProvider>(there), api) << location;
        EXPECT_EQ(lookupZizProvider<ZizProvider>(there), root->madeZizProvider()) << location;
        EXPECT_EQ(lookupSettingsProvider<SettingsProvider>(there), root->madeSettingsProvider()) << location;
    }
    // Views placed over the window (dialogs, sheets) find them too.
    QWidget window;
    root->setParent(&window);
    auto* overWindow = new QWidget(&window);
    EXPECT_EQ(lookupApiProvider<ApiProvider>(overWindow), api);
    root->setParent(nullptr);
}

TEST_F(AppRootTest, TheLandingViewsFirstLookUpMakesTheAccountHolderOnceItsFirstFrameIsOut) {
    router = std::make_unique<AppRouter>();
    root = std::make_unique<AppRoot>(*service, *listener, &engine.appMessenger(), *router);
    ASSERT_EQ(router->currentName(), QStringLiteral("landing"));
    // Nothing but the settings holder before the first frame.
    EXPECT_TRUE(root->madeSettingsProvider());
    EXPECT_FALSE(root->madeApiProvider());
    EXPECT_FALSE(root->madeZizProvider());
    root->resize(1440, 900);
    root->show();
    ASSERT_TRUE(spinUntil([&] { return root->madeApiProvider() != nullptr; }));
    EXPECT_TRUE(root->madeZizProvider());
    EXPECT_EQ(root->madeApiProvider()->ziz(), root->madeZizProvider());
}

TEST_F(AppRootTest, ThemeLocaleAndWritingDirectionFollowTheSettingsHolder) {
    buildRoot();
    SettingsProvider* settings = root->madeSettingsProvider();
    test::await(settings->ready());
    EXPECT_FALSE(AppTheme::of(router->currentPage()).isDark());
    test::await(settings->setThemeMode(ThemeMode::dark));
    settle(time.clock, 250);
    EXPECT_TRUE(AppTheme::of(router->currentPage()).isDark());
    // The system theme follows the platform.
    brightness->dark = false;
    test::await(settings->setThemeMode(ThemeMode::system));
    settle(time.clock, 250);
    EXPECT_FALSE(AppTheme::of(router->currentPage()).isDark());

    struct Case {
        std::optional<const char*> chosen;
        const char* system;
        const char* locale;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {
        {std::nullopt, "en_US", "en", Qt::LeftToRight},
        {std::nullopt, "zh_CN", "zh_SG", Qt::LeftToRight},
        {std::nullopt, "sv_SE", "en", Qt::LeftToRight},
        {"ar", "en_US", "ar", Qt::RightToLeft},
        {"fa", "en_US", "fa", Qt::RightToLeft},
        {"ur", "en_US", "ur", Qt::RightToLeft},
        {"zh_SG", "de", "zh_SG", Qt::LeftToRight},
        {"zh", "zh_CN", "zh", Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or(c.system));
        systemLocale->code = QString::fromLatin1(c.system);
        test::await(settings->setLanguage(c.chosen ? std::optional<QString>(QString::fromLatin1(*c.chosen)) : std::nullopt));
        settle(time.clock);
        ASSERT_TRUE(CurrentLocalizations::instance().locale());
        EXPECT_EQ(CurrentLocalizations::instance().locale()->name(), QString::fromLatin1(c.locale));
        EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction);
    }
}

TEST_F(AppRootTest, TheSystemThemeAndLanguageAreFollowedWhileTheAppRuns) {
    buildRoot();
    SettingsProvider* settings = root->madeSettingsProvider();
    test::await(settings->ready());
    ASSERT_EQ(settings->themeMode(), ThemeMode::system);
    ASSERT_FALSE(settings->locale());
    EXPECT_FALSE(AppTheme::of(router->currentPage()).isDark());

    // The desktop turns dark and light again; Qt says so with a theme change to the
    // window (not to the views in it), or with a new application palette.
    QWidget window;
    root->setParent(&window);
    window.resize(1440, 900);
    window.show();
    const QPalette before = QGuiApplication::palette();
    const std::function<void()> tellers[] = {
        [&] {
            QEvent themeChange(QEvent::ThemeChange);
            QCoreApplication::sendEvent(&window, &themeChange);
        },
        [&] {
            QPalette changed = QGuiApplication::palette();
            changed.setColor(QPalette::Window, changed.color(QPalette::Window).lighter(105));
            QGuiApplication::setPalette(changed);
        },
    };
    for (const auto& tell : tellers) {
        SCOPED_TRACE(&tell == &tellers[0] ? "theme change" : "palette change");
        for (const bool dark : {true, false}) {
            brightness->dark = dark;
            tell();
            settle(time.clock, 250);
            EXPECT_EQ(AppTheme::of(router->currentPage()).isDark(), dark);
            // The dashboard's sections take the new colours too.
            auto* routeMode = router->currentPage()->findChild<QToolButton*>(QStringLiteral("routing-mode-info"));
            ASSERT_TRUE(routeMode);
            EXPECT_EQ(routeMode->palette().color(QPalette::ButtonText), AppTheme::of(routeMode).primary);
        }
    }
    QGuiApplication::setPalette(before);

    // The desktop's language changes: "System Default" follows it.
    ASSERT_EQ(CurrentLocalizations::instance().locale()->name(), QStringLiteral("en"));
    systemLocale->code = QStringLiteral("de_DE");
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &localeChange);
    settle(time.clock);
    EXPECT_EQ(CurrentLocalizations::instance().locale()->name(), QStringLiteral("de"));
    // A language of the user's own choice stays.
    test::await(settings->setLanguage(QStringLiteral("fr")));
    systemLocale->code = QStringLiteral("ja_JP");
    QCoreApplication::sendEvent(qApp, &localeChange);
    settle(time.clock);
    EXPECT_EQ(CurrentLocalizations::instance().locale()->name(), QStringLiteral("fr"));
    root->setParent(nullptr);
}

// The same through the platform's own brightness reading, not a fake: once the app
// has set its palette, Qt's application palette is no longer the desktop's, and the
// "System" theme still follows each change the desktop tells.
TEST_F(AppRootTest, TheSystemThemeFollowsTheDesktopThroughThePlatformsReading) {
    const QString savedStyle = QApplication::style()->name();
    bool desktopDark = false;
    QApplication::setStyle(new DesktopStyle(desktopDark));
    registerPlugin<PlatformBrightness>(PlatformBrightness::createDefault());
    QWidget window;
    PaletteChanges windowPalette;
    buildRoot();
    root->setParent(&window);
    window.resize(1440, 900);
    window.show();
    SettingsProvider* settings = root->madeSettingsProvider();
    test::await(settings->ready());
    ASSERT_EQ(settings->themeMode(), ThemeMode::system);
    ASSERT_FALSE(AppTheme::of(router->currentPage()).isDark());
    window.installEventFilter(&windowPalette);

    struct Step {
        const char* what;
        std::optional<ThemeMode> choose;
        bool desktop;
        bool told;  // the desktop says its theme changed
        bool dark;
    };
    const Step steps[] = {
        {"the desktop turns dark", std::nullopt, true, true, true},
        {"and light again", std::nullopt, false, true, false},
        {"told with nothing changed", std::nullopt, false, true, false},
        {"dark again", std::nullopt, true, true, true},
        {"the user's light theme stays", ThemeMode::light, true, false, false},
        {"through a desktop change", std::nullopt, false, true, false},
        {"back to System, desktop light", ThemeMode::system, false, false, false},
        {"a change while the light theme was chosen", ThemeMode::light, true, true, false},
        {"is seen on going back to System", ThemeMode::system, true, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int paletteChangesBefore = windowPalette.count;
        const bool wasDark = AppTheme::of(router->currentPage()).isDark();
        desktopDark = step.desktop;
        if (step.choose) test::await(settings->setThemeMode(*step.choose));
        if (step.told) {
            QEvent themeChange(QEvent::ThemeChange);
            QCoreApplication::sendEvent(&window, &themeChange);
        }
        settle(time.clock, 250);
        EXPECT_EQ(AppTheme::of(router->currentPage()).isDark(), step.dark);
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), AppTheme::of(router->currentPage()).background);
        // Reading the desktop's palette past the app's own is not seen by the views.
        if (wasDark == step.dark) {
            EXPECT_EQ(windowPalette.count, paletteChangesBefore);
        }
    }
    window.removeEventFilter(&windowPalette);
    root->setParent(nullptr);
    QApplication::setStyle(QStyleFactory::create(savedStyle));
}

TEST_F(AppRootTest, WindowTitleIsSentOnceAfterTheNextFrameAndOnlyTheNewest) {
    buildRoot();
    SettingsProvider* settings = root->madeSettingsProvider();
    test::await(settings->ready());
    frame();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles.back(), QStringLiteral("Velmira"));

    // Two language changes within one frame: only the last title goes out.
    test::await(settings->setLanguage(QStringLiteral("zh")));
    test::await(settings->setLanguage(QStringLiteral("zh_SG")));
    const std::size_t before = titles.size();
    frame();
    ASSERT_EQ(titles.size(), before + 1);
    const QString simplified = titles.back();
    EXPECT_NE(simplified, QStringLiteral("Velmira"));
    // The same title again sends nothing.
    test::await(settings->setThemeMode(ThemeMode::dark));
    frame();
    EXPECT_EQ(titles.size(), before + 1);
}

TEST_F(AppRootTest, SessionExpiredDialogOncePerReportBurstAndItsThreeWays) {
    buildRoot();
    signIn();
    ASSERT_TRUE(test::await(prefs->setString(prefkeys::currentUser, QStringLiteral("{\"id\":7}"))));
    ApiProvider* api = lookupApiProvider<ApiProvider>(router->currentPage());
    ASSERT_TRUE(api);

    // Ten reports in one burst: one dialog, after the next frame.
    for (int i = 0; i < 10; ++i) root->onAuthRequired();
    EXPECT_TRUE(root->sessionDialogShown());
    EXPECT_FALSE(SessionExpiredDialog::visibleDialog(root.get()));
    frame();
    SessionExpiredDialog* dialog = SessionExpiredDialog::visibleDialog(root.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(root->findChildren<SessionExpiredDialog*>().size(), 1);
    // No cached engine configuration: no "Cancel".
    EXPECT_FALSE(dialog->cancelButton());

    // "Skip": dismissed, still signed in; a later report shows it again.
    dialog->skipButton()->click();
    EXPECT_FALSE(root->sessionDialogShown());
    EXPECT_TRUE(api->isSignedIn());
    settle(time.clock);
    root->onAuthRequired();
    frame();
    dialog = SessionExpiredDialog::visibleDialog(root.get());
    ASSERT_TRUE(dialog);
    // A tap on the barrier dismisses too.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(root->sessionDialogShown());
    settle(time.clock);
    EXPECT_FALSE(SessionExpiredDialog::visibleDialog(root.get()));

    // "Login Again": local sign-out (the stored session goes, nothing is sent), then "/login".
    root->onAuthRequired();
    frame();
    dialog = SessionExpiredDialog::visibleDialog(root.get());
    ASSERT_TRUE(dialog);
    dialog->loginAgainButton()->click();
    EXPECT_FALSE(root->sessionDialogShown());  // already at the close
    settle(time.clock, 400);
    EXPECT_FALSE(api->isSignedIn());
    EXPECT_FALSE(prefs->getString(prefkeys::currentUser));
    EXPECT_EQ(router->location(), QStringLiteral("/login"));
}

TEST_F(AppRootTest, WhatCouldNotBeSavedIsSaid) {
    buildRoot();
    signIn();
    auto shown = [this] {
        const MessageStrip* strip = ZizMessenger::visibleMessage(router->rootContext());
        return strip ? strip->message() : QString();
    };
    const auto t = AppLocalizations::ofOrEnglish(root.get());

    emit root->madeSettingsProvider()->savesFailed();
    settle(time.clock);
    EXPECT_EQ(shown(), t->settingsNotSaved());

    time.clock.advance(ZizMessenger::kDefaultDurationMs + 1'000);
    settle(time.clock);
    // A secret store that refuses the session's token.
    service->setStoredTokenWriter([](QString) -> QCoro::Task<bool> { co_return false; });
    test::await(service->persistSession());
    settle(time.clock);
    EXPECT_EQ(shown(), t->sessionNotSaved());
    EXPECT_TRUE(service->sessionUnsaved());
}

TEST_F(AppRootTest, SessionExpiredCancelSignsOutAndStaysWhenAConfigurationIsCached) {
    ASSERT_TRUE(test::await(prefs->setString(prefkeys::encodedConfig, QStringLiteral("eyJkZW1vIjp0cnVlfQ=="))));
    buildRoot();
    test::await(root->madeSettingsProvider()->ready());
    signIn();
    router->go(QStringLiteral("/shop"));
    ApiProvider* api = lookupApiProvider<ApiProvider>(router->currentPage());
    root->onAuthRequired();
    frame();
    SessionExpiredDialog* dialog = SessionExpiredDialog::visibleDialog(root.get());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->cancelButton());
    dialog->cancelButton()->click();
    settle(time.clock, 400);
    EXPECT_FALSE(api->isSignedIn());
    EXPECT_EQ(router->location(), QStringLiteral("/shop"));
    // A guarded place now leads to the sign-in page.
    router->go(QStringLiteral("/wallet"));
    settle(time.clock, 400);
    EXPECT_EQ(router->location(), QStringLiteral("/login"));
}

