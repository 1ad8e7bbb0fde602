#pragma once

#include "tools/screens/fixtures/simulated_service.h"

#include <QString>

namespace nimbara {
class SettingsProvider;
}

namespace nimbara::screens {

class Stage;

// The notices, support and legal pages' set-up: the simulator's member signed in, and
// for each state a settings holder of its own (its own preference store), both on the
// window.
class NoticePagesFixture {
public:
    explicit NoticePagesFixture(Stage& stage);

    sim::ServiceState& state() { return service_.state(); }
    sim::Simulator& simulator() { return service_.simulator(); }
    ApiProvider& holder() { return service_.holder(); }
    // The member; an administrator (who may publish notices) or not.
    sim::ServiceState::Account& member();
    void setAdministrator(Stage& stage, bool administrator);

    // Starts a state: answers an earlier state held go, the state's settings holder is
    // made and both holders are provided. No notices unless the state adds some (their
    // popup would cover the page).
    SettingsProvider& begin(Stage& stage);

private:
    SimulatedService service_;
};

}  // namespace nimbara::screens
