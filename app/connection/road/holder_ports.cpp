/*
 * Puts three provider objects behind the abstract ports the road works with. Each adapter keeps a
 * plain reference and forwards its calls, so it holds no copy of provider state, and a task it
 * hands back is the provider's own. The adapters live as long as the HolderPorts that built them,
 * and the providers must outlive it. A provider passed as null gets no adapter, which callers see
 * as a null port.
 */
#include "app/connection/road/holder_ports.h"

#include "app/account/state/api_provider.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/settings/settings_provider.h"

#include <memory>

namespace nimbara {

namespace {

class ZizTunnel final : public RoadTunnel {
public:
    ZizTunnel(ZizProvider& ziz, std::function<QWidget*()> context) : ziz_(ziz), context_(std::move(context)) {}
    QString status() const override { return ziz_.status(); }
    quint64 connections() const override { return ziz_.connections(); }
    // The context function is asked at each toggle rather than once at construction, so the widget
    // is the one it names at that moment. With `withContext` false, or with no function set, the
    // provider gets a null widget. A missing config is passed on as it is and means a stop.
    QCoro::Task<> toggle(std::optional<QString> config, bool withContext) override {
        return ziz_.toggleConnection(withContext && context_ ? context_() : nullptr, std::move(config));
    }
    QCoro::Task<bool> selectRouteMode(bool global) override { return ziz_.selectRouteMode(global); }
    void clearLogs() override { ziz_.clearLogs(); }

private:
    ZizProvider& ziz_;
    std::function<QWidget*()> context_;
};

class ApiAccount final : public RoadAccount {
public:
    explicit ApiAccount(ApiProvider& api) : api_(api) {}
    bool isSignedIn() const override { return api_.isSignedIn(); }
    bool isMember() const override { return api_.isMember(); }
    bool isMembershipExpired() const override { return api_.isMembershipExpired(); }
    bool isCachedMembershipExpired() const override { return api_.isCachedMembershipExpired(); }
    std::optional<QString> membershipExpiryText() const override { return api_.membershipExpiryText(); }
    QCoro::Task<> refreshMembership() override { return api_.refreshMembership(); }
    QCoro::Task<std::optional<QString>> getEngineConfig() override { return api_.getEngineConfig(); }
    QCoro::Task<std::optional<QString>> fetchEngineConfig(bool save) override { return api_.fetchEngineConfig(save); }
    QCoro::Task<std::optional<QString>> refreshEngineConfig() override { return api_.refreshEngineConfig(); }
    QCoro::Task<> saveEngineConfig(QString config) override { return api_.saveEngineConfig(std::move(config)); }

private:
    ApiProvider& api_;
};

class SettingsHolder final : public RoadSettings {
public:
    explicit SettingsHolder(SettingsProvider& settings) : settings_(settings) {}
    std::optional<QString> selectedZone() const override { return settings_.selectedZone(); }
    bool routeModeGlobal() const override { return settings_.routeModeGlobal(); }
    QCoro::Task<> setSelectedZone(std::optional<QString> zone) override { return settings_.setSelectedZone(std::move(zone)); }
    QCoro::Task<> setRouteModeGlobal(bool global) override { return settings_.setRouteModeGlobal(global); }
    std::optional<QString> cachedMembershipExpiry() const override { return settings_.membershipExpiredAt(); }

private:
    SettingsProvider& settings_;
};

}  // namespace

// A null member stands for a provider that was not given.
struct HolderPorts::Impl {
    std::unique_ptr<ZizTunnel> tunnel;
    std::unique_ptr<ApiAccount> account;
    std::unique_ptr<SettingsHolder> settings;
};

HolderPorts::HolderPorts(ZizProvider* ziz, ApiProvider* api, SettingsProvider* settings,
                         std::function<QWidget*()> context)
    : d(std::make_unique<Impl>()) {
    // The function moves into the tunnel adapter; without a tunnel provider it goes unused.
    if (ziz) d->tunnel = std::make_unique<ZizTunnel>(*ziz, std::move(context));
    if (api) d->account = std::make_unique<ApiAccount>(*api);
    if (settings) d->settings = std::make_unique<SettingsHolder>(*settings);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
HolderPorts::~HolderPorts() = default;

// Borrowed pointers: they die with this object, and each may be null.
RoadTunnel* HolderPorts::tunnel() const { return d->tunnel.get(); }
RoadAccount* HolderPorts::account() const { return d->account.get(); }
RoadSettings* HolderPorts::settings() const { return d->settings.get(); }

}  // namespace nimbara
