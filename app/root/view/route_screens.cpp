/*
 * Maps a route's name to a function that creates its page. The lookup goes by name and not by
 * path, so a key has to match the name given in appRoutes(): the page of "/" is found under
 * "landing". Each call of a factory makes a new widget and passes it no parent, so whoever calls
 * it has to take it over.
 */
#include "app/root/view/route_screens.h"

#include "app/account/screens/details/account_screen.h"
#include "app/account/screens/devices/devices_screen.h"
#include "app/account/screens/login/login_screen.h"
#include "app/account/screens/profile/profile_screen.h"
#include "app/account/screens/registration/register_screen.h"
#include "app/connection/home/home_screen.h"
#include "app/notices/page/notices_screen.h"
#include "app/notices/support/support_screen.h"
#include "app/referral/screens/commissions_screen.h"
#include "app/root/view/landing_screen.h"
#include "app/shop/orders/orders_screen.h"
#include "app/shop/screen/shop_screen.h"
#include "app/shop/wallet/wallet_screen.h"

#include <map>

namespace nimbara {

namespace {

// Register a route's screen here, one line per route; its module goes into this
// module's PRIVATE_DEPS. `match.location` carries the query parameters
// ("from" of "/register", "showLoginGuide" of "/profile").
const std::map<QString, ScreenFactory>& registeredScreens() {
    // Built on the first call and kept for the life of the program, so the reference returned here
    // stays valid.
    static const std::map<QString, ScreenFactory> screens{
        {QStringLiteral("landing"), [](const RouteMatch&) -> QWidget* { return new LandingScreen; }},
        {QStringLiteral("dashboard"), [](const RouteMatch&) -> QWidget* { return new HomeScreen; }},
        {QStringLiteral("login"), [](const RouteMatch&) -> QWidget* { return new LoginScreen; }},
        {QStringLiteral("profile"), [](const RouteMatch& match) -> QWidget* {
             // The comparison is exact: "/profile?showLoginGuide=true" passes true, while "True",
             // "1" or a missing parameter passes false.
             return new ProfileScreen(match.location.parameterIs(QStringLiteral("showLoginGuide"), QStringLiteral("true")));
         }},
        {QStringLiteral("user"), [](const RouteMatch&) -> QWidget* { return new AccountScreen; }},
        {QStringLiteral("device"), [](const RouteMatch&) -> QWidget* { return new DevicesScreen; }},
        {QStringLiteral("register"), [](const RouteMatch& match) -> QWidget* {
             // Passes true for "/register?from=purchase" and false for a plain "/register" or
             // another value of "from".
             return new RegisterScreen(match.location.parameterIs(QStringLiteral("from"), QStringLiteral("purchase")));
         }},
        {QStringLiteral("referral"), [](const RouteMatch&) -> QWidget* { return new CommissionsScreen; }},
        {QStringLiteral("notices"), [](const RouteMatch&) -> QWidget* { return new NoticesScreen; }},
        {QStringLiteral("support"), [](const RouteMatch&) -> QWidget* { return new SupportScreen; }},
        {QStringLiteral("shop"), [](const RouteMatch&) -> QWidget* { return new ShopScreen; }},
        {QStringLiteral("order"), [](const RouteMatch&) -> QWidget* { return new OrdersScreen; }},
        {QStringLiteral("wallet"), [](const RouteMatch&) -> QWidget* { return new WalletScreen; }},
    };
    return screens;
}

}  // namespace

ScreenFactory screenFactoryFor(const QString& routeName) {
    const auto& screens = registeredScreens();
    if (const auto found = screens.find(routeName); found != screens.end()) return found->second;
    // An empty function marks a route without a page, such as "about", which only redirects. The
    // caller has to test for it, since calling an empty std::function throws
    // std::bad_function_call.
    return {};
}

}  // namespace nimbara
