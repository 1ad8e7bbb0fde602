#pragma once

#include "app/root/view/route_location.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace nimbara {

// How a page comes in over the one below it (and goes on pop): both ways 300 ms.
enum class PageTransition {
    none,   // at once (the three shell pages)
    fade,   // opacity 0 to 1, linear
    slide,  // from one page width to the right, ease-in-out
};

// A location matched to a route of the table.
struct RouteMatch {
    RouteLocation location;
    QString name;  // the route's name
};

// Makes the page of a route for a match. The router takes the widget over.
using ScreenFactory = std::function<QWidget*(const RouteMatch&)>;

// One route of the table. A route with a redirect has no page: the redirect's
// location is navigated to instead.
struct RouteDefinition {
    QString path;
    QString name;
    PageTransition transition = PageTransition::none;
    bool inShell = false;  // shown inside the navigation shell
    std::function<std::optional<QString>(const RouteMatch&)> redirect;
};

// The app's route table, in declaration order.
std::vector<RouteDefinition> appRoutes();

}  // namespace nimbara
