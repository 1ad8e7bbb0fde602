// ApiProvider's server list: the home screen's and the picker's servers.
#include "app/account/state/api_provider.h"
#include "app/account/state/server_list_calls.h"
#include "app/backend/models/server_entry.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/feedback/guarded_call.h"

#include <QPointer>

#include <stdexcept>

namespace nimbara {

QCoro::Task<> ApiProvider::loadServers() {
    if (settings_) {
        const std::optional<Json>& cached = settings_->serverList();
        if (cached && cached->is_array() && !cached->empty()) {
            servers_ = *cached;
            notifyListeners();
        }
    }
    // Pages start this and may take the holders with them (a closing root view):
    // nothing touches a holder that is gone when the answer arrives.
    QPointer<ApiProvider> self(this);
    auto call = guardedCallWithLoading([this]() { return loadServersWork(); }, nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!self) co_return;
    if (!result.success && servers_.empty()) {
        lastError_ = QStringLiteral("Failed to load servers");
        notifyListeners();
    }
}

QCoro::Task<bool> ApiProvider::loadServersWork() {
    QPointer<ApiProvider> self(this);
    const Json answer = co_await ServerListCalls::getServers(*apiService_);
    if (!self) co_return false;
    // A failed request is a failure of the load (it keeps the list held), not an
    // empty success.
    const auto code = answer.find("code");
    if (code == answer.end() || !code->is_number_integer() || code->get<int>() != 0)
        throw std::runtime_error("Failed to get servers");
    const auto servers = answer.find("servers");
    if (servers != answer.end() && servers->is_array() && !servers->empty()) {
        Json entries = Json::array();
        for (const Json& server : *servers) entries.push_back(ServerEntry::fromServerNode(server));
        servers_ = entries;
        if (settings_) co_await settings_->saveServerList(std::move(entries));
    }
    co_return true;
}

}  // namespace nimbara
