#pragma once

#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scenes/connection/connection_stand_in.h"

namespace nimbara {
class HomeScreen;
}

namespace nimbara::screens {

class Stage;

// A signed-in account of the simulator with the notices a state asks for, and its
// dashboard with a stopped tunnel.
class BellFixture {
public:
    explicit BellFixture(Stage& stage);

    // The dashboard with `count` notices, every one of them seen (no popup) or none.
    HomeScreen* show(Stage& stage, int count, bool seen);

private:
    SimulatedService service_;
    ConnectionStandIn connection_;
};

}  // namespace nimbara::screens
