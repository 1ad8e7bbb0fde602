// NodeSelector::attach to the state holders themselves (the root view's call).
#include "app/account/state/api_provider.h"
#include "app/connection/selection/node_selector.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/settings/settings_provider.h"

#include <QPointer>

namespace nimbara {

namespace {

QCoro::Task<> settingsReady(QPointer<SettingsProvider> settings) {
    if (settings) co_await settings->ready();
}

}  // namespace

void NodeSelector::attach(ApiProvider& account, SettingsProvider& settings,
                          std::function<QCoro::Task<QString>()> statusQuery, ZizProvider& connection) {
    // The holders live as long as the root view; a later attach replaces them. Until
    // then a holder that is gone reads as a tunnel in no known state.
    QPointer<ZizProvider> ziz(&connection);
    QPointer<SettingsProvider> stored(&settings);
    QPointer<ApiProvider> api(&account);
    NodeSelectionSession session;
    session.connection = &connection;
    session.status = [ziz] { return ziz ? ziz->status() : QString(); };
    session.busy = [ziz] { return ziz && ziz->busy(); };
    session.settings = &settings;
    session.storedConfig = [stored] { return stored ? stored->encodedConfig().value_or(QString()) : QString(); };
    session.selectedZone = [stored] { return stored ? stored->selectedZone().value_or(QString()) : QString(); };
    session.settingsLoaded = [stored] { return settingsReady(stored); };
    session.isCountryBlocked = [api](const QString& country) { return api && api->isCountryBlocked(country); };
    session.statusQuery = std::move(statusQuery);
    attach(std::move(session));
}

}  // namespace nimbara
