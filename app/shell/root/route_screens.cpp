/*
 * Turns route names into screen factories and titles. screenFactoryFor() looks the name up in a
 * table built on first use; for a name missing there it returns a factory for a placeholder page,
 * which gets its title from routeTitle(). A factory creates a new widget at each call and passes
 * it no parent, so the caller has to take it over.
 */
#include "app/shell/root/route_screens.h"

#include "app/account/screens/details/account_screen.h"
#include "app/account/screens/devices/devices_screen.h"
#include "app/account/screens/login/login_screen.h"
#include "app/account/screens/profile/profile_screen.h"
#include "app/account/screens/registration/register_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/connection/home/home_screen.h"
#include "app/notices/page/notices_screen.h"
#include "app/notices/support/support_screen.h"
#include "app/referral/screens/commissions_screen.h"
#include "app/shell/root/landing_screen.h"
#include "app/shell/root/placeholder_page.h"
#include "app/shop/orders/orders_screen.h"
#include "app/shop/screen/shop_screen.h"

#include <map>

namespace nimbara {

namespace {

// Register a route's screen here, one line per route; its module goes into this
// module's PRIVATE_DEPS. `match.location` carries the query parameters
// ("from" of "/register", "showLoginGuide" of "/profile").
const std::map<QString, ScreenFactory>& registeredScreens() {
    // The factories capture nothing and read what they need from the match, so one shared table
    // serves all navigations.
    static const std::map<QString, ScreenFactory> screens{
        {QStringLiteral("landing"), [](const RouteMatch&) -> QWidget* { return new LandingScreen; }},
        {QStringLiteral("dashboard"), [](const RouteMatch&) -> QWidget* { return new HomeScreen; }},
        {QStringLiteral("login"), [](const RouteMatch&) -> QWidget* { return new LoginScreen; }},
        {QStringLiteral("profile"), [](const RouteMatch& match) -> QWidget* {
             // Only the exact value counts: "/profile?showLoginGuide=true" passes true, while
             // "showLoginGuide=1" or no parameter passes false.
             return new ProfileScreen(match.location.parameterIs(QStringLiteral("showLoginGuide"), QStringLiteral("true")));
         }},
        {QStringLiteral("user"), [](const RouteMatch&) -> QWidget* { return new AccountScreen; }},
        {QStringLiteral("device"), [](const RouteMatch&) -> QWidget* { return new DevicesScreen; }},
        {QStringLiteral("register"), [](const RouteMatch& match) -> QWidget* {
             // True for "/register?from=purchase"; another value or a missing `from` gives false.
             return new RegisterScreen(match.location.parameterIs(QStringLiteral("from"), QStringLiteral("purchase")));
         }},
        {QStringLiteral("referral"), [](const RouteMatch&) -> QWidget* { return new CommissionsScreen; }},
        {QStringLiteral("notices"), [](const RouteMatch&) -> QWidget* { return new NoticesScreen; }},
        {QStringLiteral("support"), [](const RouteMatch&) -> QWidget* { return new SupportScreen; }},
        {QStringLiteral("shop"), [](const RouteMatch&) -> QWidget* { return new ShopScreen; }},
        {QStringLiteral("order"), [](const RouteMatch&) -> QWidget* { return new OrdersScreen; }},
    };
    return screens;
}

}  // namespace

QString routeTitle(const QString& routeName, const AppLocalizations* c) {
    struct Title {
        const char* route;
        // A pointer to the catalogue's method rather than a text, so the one static table works
        // for whichever catalogue is passed in.
        QString (AppLocalizations::*text)() const;
        const char* english;
    };
    static const Title kTitles[] = {
        {"login", &AppLocalizations::signInButton, "Sign In"},
        {"register", &AppLocalizations::createAccountButton, "Create Account"},
        {"wallet", &AppLocalizations::walletTitle, "Wallet"},
        {"order", &AppLocalizations::ordersMenuEntry, "Orders"},
        {"device", &AppLocalizations::devicesTitle, "Devices"},
        {"referral", &AppLocalizations::referralTitle, "Referral"},
        {"notices", &AppLocalizations::noticeTitle, "Notice"},
        {"support", &AppLocalizations::supportTitle, "Support"},
        {"user", &AppLocalizations::accountInformationTitle, "Account Information"},
        {"dashboard", &AppLocalizations::navDashboard, "Dashboard"},
        {"shop", &AppLocalizations::navShop, "Shop"},
        {"profile", &AppLocalizations::navProfile, "Profile"},
    };
    // A null catalogue gives the English text. A name without a row falls through and is its own
    // title: "landing" returns "landing".
    for (const Title& title : kTitles)
        if (routeName == QLatin1String(title.route)) return c ? (c->*title.text)() : QString::fromLatin1(title.english);
    return routeName;
}

ScreenFactory screenFactoryFor(const QString& routeName) {
    const auto& screens = registeredScreens();
    if (const auto found = screens.find(routeName); found != screens.end()) return found->second;
    // Both lambdas copy the name because they outlive this call: the outer one is the returned
    // factory, the inner one is kept by the page, which calls it again when the language changes.
    // "wallet" takes this path, as it has a title above but no registered screen.
    return [routeName](const RouteMatch&) -> QWidget* {
        return new PlaceholderPage([routeName](const AppLocalizations* c) { return routeTitle(routeName, c); });
    };
}

}  // namespace nimbara
