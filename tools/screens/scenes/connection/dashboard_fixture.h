#pragma once

#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "tools/screens/scenes/connection/connection_stand_in.h"
#include "tools/screens/scenes/connection/fixture_probe_connector.h"

#include <QString>

namespace nimbara {
class ApiProvider;
class HomeScreen;
class SettingsProvider;
}  // namespace nimbara

namespace nimbara::screens {

class Stage;

// The dashboard over the three real state holders fed with fixture data: a member
// (or guest) with a membership, eight servers in six countries, a service log, a
// stopped tunnel. The account holder has no endpoint: nothing is sent.
class DashboardFixture {
public:
    struct Account {
        bool guest = false;
        bool overQuota = false;  // past the monthly limit: the usage row shows
        QString zone;            // the chosen country; empty for automatic selection
    };
    // What a state of the dashboard works with.
    struct Shown {
        HomeScreen* page;
        SettingsProvider* settings;
        ApiProvider* api;
    };

    explicit DashboardFixture(Stage& stage);

    ConnectionStandIn& connection() { return connection_; }

    // The dashboard over holders of its own (fresh preferences), its latency sweep
    // done: every figure but Canada's is in.
    Shown show(Stage& stage, const Account& account);
    Shown show(Stage& stage) { return show(stage, Account{}); }

    // Scrolls the dashboard to its end (or top).
    static void scrollTo(Stage& stage, HomeScreen* page, bool end);

private:
    FixtureProbeConnector::Installed probes_;
    ConnectionStandIn connection_;
    ApiClient client_;
    ApiService service_;
};

}  // namespace nimbara::screens
