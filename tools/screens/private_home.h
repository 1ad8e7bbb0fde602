#pragma once

#include <QTemporaryDir>

namespace nimbara::screens {

// The places a photographed app keeps things in, all under a temporary folder: its
// preferences, secrets (no session bus), data, state and App Group files, the store
// stand-in, and a VPN service socket that no daemon serves (none is started). Set
// before anything reads them; the user's own app and daemon are never touched.
class PrivateHome {
public:
    PrivateHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace nimbara::screens
