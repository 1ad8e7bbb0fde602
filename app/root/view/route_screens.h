#pragma once

#include "app/root/view/route_definition.h"

#include <QString>

namespace nimbara {

// The page of each route. Screens are registered in one table (route_screens.cpp);
// none for a route without one (the router shows its not-found page).
ScreenFactory screenFactoryFor(const QString& routeName);

}  // namespace nimbara
