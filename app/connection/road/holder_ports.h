#pragma once

#include "app/connection/road/road_ports.h"

#include <functional>
#include <memory>

class QWidget;

namespace nimbara {

class ApiProvider;
class SettingsProvider;
class ZizProvider;

// The road's ports over the app's real state holders.
class HolderPorts {
public:
    // `context`: the page's view context for the toggle's own messages, or null.
    HolderPorts(ZizProvider* ziz, ApiProvider* api, SettingsProvider* settings, std::function<QWidget*()> context);
    ~HolderPorts();
    HolderPorts(const HolderPorts&) = delete;
    HolderPorts& operator=(const HolderPorts&) = delete;

    RoadTunnel* tunnel() const;
    RoadAccount* account() const;
    RoadSettings* settings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace nimbara
