#pragma once

#include "app/backend/envelope/json.h"

class QWidget;

namespace nimbara {

class AppLocalizations;

// The "Network" tab's card: the ten downline entries with the largest commission,
// ranked, each in its level's colour; "-" when the network is empty.
struct NetworkCard {
    static QWidget* build(const AppLocalizations& texts, const Json& downlineData, QWidget* parent);
};

}  // namespace nimbara
