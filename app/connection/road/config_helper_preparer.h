#pragma once

#include "app/connection/road/road_ports.h"

#include <memory>

namespace nimbara {

class ConfigHelper;

// The road's preparation through ConfigHelper (the process's node selector and
// rule sets by default).
class ConfigHelperPreparer final : public RoadPreparer {
public:
    ConfigHelperPreparer();
    explicit ConfigHelperPreparer(std::unique_ptr<ConfigHelper> helper);
    ~ConfigHelperPreparer() override;

    QCoro::Task<QString> prepareConfig(QString config, bool global, std::optional<QString> zone) override;
    QString disableEngineCacheFile(const QString& config) override;

private:
    std::unique_ptr<ConfigHelper> helper_;
};

}  // namespace nimbara
