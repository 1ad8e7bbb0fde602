#pragma once

#include <QString>

namespace nimbara {

class ChangeNotifier;

// What the network watcher reads of the connection state holder: the tunnel status
// text ("INVALID", "STOPPED", "STARTING", "STARTED", "STOPPING", "UNKNOWN") and the
// holder's change notifications. The connection state holder implements it.
class ConnectionStateSource {
public:
    virtual ~ConnectionStateSource() = default;
    virtual QString tunnelStatus() const = 0;
    // The object whose changed() signal tells that the status may have changed.
    virtual ChangeNotifier* statusNotifier() = 0;
};

}  // namespace nimbara
