// The user agreement and the privacy policy: fetched when the user opens one, the
// last complete copy kept by the settings holder.
#include "app/account/state/api_provider.h"

#include "app/account/state/legal_calls.h"
#include "app/account/state/legal_documents.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace nimbara {

namespace {

// Saved only while the session the fetch began in goes on: a sign-out removes the
// stored copy, and an answer that arrives after it must not bring it back.
QCoro::Task<bool> saveWhileCurrent(QPointer<SettingsProvider> settings, SessionTicket ticket, Json documents) {
    if (!settings || !ticket) co_return false;
    auto save = settings->saveLegalDocuments(std::move(documents));
    co_return co_await std::move(save);
}

QCoro::Task<Json> storedDocuments(QPointer<SettingsProvider> settings) {
    if (!settings) co_return Json::array();
    auto load = settings->loadLegalDocuments();
    const std::optional<Json> stored = co_await std::move(load);
    co_return completeLegalDocuments(stored.value_or(Json()));
}

}  // namespace

QCoro::Task<Json> ApiProvider::syncLegalDocuments() {
    return legalSync_.run([this]() { return fetchLegalDocuments(); });
}

QCoro::Task<Json> ApiProvider::fetchLegalDocuments() {
    const QPointer<ApiProvider> self(this);
    const QPointer<SettingsProvider> settings(settings_);
    const SessionTicket ticket = sessionTicket();
    ApiService* service = apiService_;

    auto load = storedDocuments(settings);
    Json cached = co_await std::move(load);
    if (!self) co_return cached;
    notifyListeners();

    auto sync = fetchLegalDocumentsOrCached(
        std::move(cached), [service]() { return LegalCalls::getLegalDocuments(*service); },
        [](const std::exception& error) {
            logEvent(QStringLiteral("Failed to sync legal documents: ") + QString::fromUtf8(error.what()),
                     QStringLiteral("ApiProvider"));
        },
        [settings, ticket](Json documents) { return saveWhileCurrent(settings, ticket, std::move(documents)); });
    Json documents = co_await std::move(sync);
    if (!self || !ticket) co_return documents;
    legalDocuments_ = documents;
    notifyListeners();
    co_return documents;
}

}  // namespace nimbara
