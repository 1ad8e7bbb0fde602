/*
 * Forwards the road's preparation calls to a ConfigHelper it owns, either a default one or one
 * handed in by the caller.
 */
#include "app/connection/road/config_helper_preparer.h"

#include "app/connection/prepare/config_helper.h"

namespace nimbara {

ConfigHelperPreparer::ConfigHelperPreparer() : helper_(std::make_unique<ConfigHelper>()) {}
ConfigHelperPreparer::ConfigHelperPreparer(std::unique_ptr<ConfigHelper> helper) : helper_(std::move(helper)) {}
// Defined here because the header only forward-declares ConfigHelper, and unique_ptr needs the
// complete type to delete it.
ConfigHelperPreparer::~ConfigHelperPreparer() = default;

QCoro::Task<QString> ConfigHelperPreparer::prepareConfig(QString config, bool global, std::optional<QString> zone) {
    return helper_->prepareConfig(std::move(config), global, std::move(zone));
}

QString ConfigHelperPreparer::disableEngineCacheFile(const QString& config) {
    return ConfigHelper::disableEngineCacheFile(config);
}

}  // namespace nimbara
