#pragma once

#include "app/shell/root/route_definition.h"

#include <QString>

namespace nimbara {

class AppLocalizations;

// The page of each route. Screens are registered in one table (route_screens.cpp);
// a route without a registered screen shows a placeholder page with its title.
ScreenFactory screenFactoryFor(const QString& routeName);

// The title of a route's page in the catalogue's language (English without one).
QString routeTitle(const QString& routeName, const AppLocalizations* catalogue);

}  // namespace nimbara
