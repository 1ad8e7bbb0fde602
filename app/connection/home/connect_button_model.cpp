/*
 * Works out the texts and flags of the button and the status panel from plain values, without
 * touching a widget.
 */
#include "app/connection/home/connect_button_model.h"

namespace nimbara {

ConnectButtonModel ConnectButtonModel::from(const Inputs& in) {
    ConnectButtonModel m;
    m.status = in.status;
    m.busy = in.providerBusy || in.preparingStart;
    m.enabled = in.canToggle && !m.busy;
    // A busy provider's own text wins; the connecting text is used only while the page prepares
    // and the provider is idle.
    m.hint = (!in.preparingStart || in.providerBusy) ? in.buttonText : in.connectingText;
    m.label = m.busy ? m.hint : in.statusText;
    return m;
}

QString ConnectButtonModel::panelStateText(const Inputs& in, const QString& disconnectingText) {
    if (!in.providerBusy && !in.preparingStart) return in.statusText;
    const QString s = in.status.toUpper();
    if (s == QLatin1String("STARTED") || s == QLatin1String("STOPPING")) return disconnectingText;
    return in.connectingText;
}

}  // namespace nimbara
