/*
 * Builds the route table afresh on each call, using a small lambda that turns the literals of a
 * row into a RouteDefinition with no redirect.
 */
#include "app/root/view/route_definition.h"

namespace nimbara {

std::vector<RouteDefinition> appRoutes() {
    using T = PageTransition;
    auto route = [](const char* path, const char* name, T transition, bool inShell = false) {
        return RouteDefinition{QString::fromLatin1(path), QString::fromLatin1(name), transition, inShell, {}};
    };
    std::vector<RouteDefinition> routes{
        route("/", "landing", T::fade),
        route("/about", "about", T::none),
        route("/login", "login", T::fade),
        route("/register", "register", T::fade),
        route("/wallet", "wallet", T::slide),
        route("/order", "order", T::slide),
        route("/device", "device", T::slide),
        route("/referral", "referral", T::slide),
        route("/notices", "notices", T::slide),
        route("/support", "support", T::slide),
        route("/user", "user", T::slide),
        route("/dashboard", "dashboard", T::none, true),
        route("/shop", "shop", T::none, true),
        route("/profile", "profile", T::none, true),
    };
    // The index stands for the "/about" row: a row added or moved above it shifts this redirect to
    // another route, so the two have to be changed together.
    routes[1].redirect = [](const RouteMatch&) { return std::optional<QString>(QStringLiteral("/dashboard")); };
    return routes;
}

}  // namespace nimbara
