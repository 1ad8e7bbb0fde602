#pragma once

#include <QString>

namespace nimbara {

// What the home screen hands the connect button, from the tunnel holder's values
// and the page's own preparation flag.
struct ConnectButtonModel {
    QString status;
    bool busy = false;
    bool enabled = false;
    QString label;
    QString hint;

    struct Inputs {
        QString status;
        bool providerBusy = false;
        bool canToggle = false;
        QString statusText;    // "Disconnected", "Connected", ...
        QString buttonText;    // "Connect", "Disconnect", "Connecting...", ...
        bool preparingStart = false;
        QString connectingText;  // "Connecting..." in the UI language
    };
    static ConnectButtonModel from(const Inputs& in);

    // The status panel's large state text.
    static QString panelStateText(const Inputs& in, const QString& disconnectingText);
};

}  // namespace nimbara
