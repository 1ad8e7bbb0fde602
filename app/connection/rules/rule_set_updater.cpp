#include "app/connection/rules/rule_set_updater.h"

#include "app/connection/config/rule_set_cache.h"
#include "app/connection/rules/rule_set_file.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/async.h"
#include "platform/seams/loopback_trust.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

namespace nimbara {

namespace {

bool updateRunning = false;

bool isLoopbackHost(const QString& host) { return LoopbackTrust::isLoopbackHost(host); }

// The platform's roots, plus the build's extra CA for loopback hosts only.
QSslConfiguration tlsFor(const QUrl& url) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (isLoopbackHost(url.host())) {
        const QList<QSslCertificate> roots = LoopbackTrust::rootsWithExtraCa();
        if (!roots.isEmpty()) tls.setCaCertificates(roots);
    }
    return tls;
}

// How many entity tags an "etag" header value holds. The platform client joins
// repeated header lines with ", ", so two tags in one value mean two lines.
// A value that is not a list of quoted tags counts as one.
int entityTagCount(const QByteArray& value) {
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = value.size();
    auto skipSpace = [&] {
        while (i < n && (value[i] == ' ' || value[i] == '\t')) ++i;
    };
    skipSpace();
    while (i < n) {
        if (value.mid(i, 2) == "W/") i += 2;
        if (i >= n || value[i] != '"') return 1;
        const qsizetype close = value.indexOf('"', i + 1);
        if (close < 0) return 1;
        ++count;
        i = close + 1;
        skipSpace();
        if (i == n) break;
        if (value[i] != ',') return 1;
        ++i;
        skipSpace();
    }
    return std::max(count, 1);
}

QCoro::Task<> finished(QNetworkReply* reply) {
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
}

QCoro::Task<Preferences*> openSharedPreferences() { co_return co_await Preferences::open(); }

std::optional<QString> storedText(Preferences* prefs, const QString& key) {
    if (!prefs) return std::nullopt;
    try {
        return prefs->getString(key);
    } catch (const PreferenceKindError&) {
        return std::nullopt;
    }
}

qint64 storedInt(Preferences* prefs, const QString& key) {
    if (!prefs) return 0;
    try {
        return prefs->getInt(key).value_or(0);
    } catch (const PreferenceKindError&) {
        return 0;
    }
}

struct Download {
    std::optional<int> status;  // the HTTP status, when an answer came
    QByteArray body;
    std::optional<QByteArray> etag;  // raw header value, when present
};

// One GET with the connection and answer limits of the time source.
QCoro::Task<Download> fetch(QNetworkAccessManager& manager, const QUrl& url, const std::optional<QString>& etag) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tlsFor(url));
    // Each redirect is checked: to HTTPS only, and, while the extra CA is trusted, never
    // off the loopback host (a redirect keeps the request's TLS settings), as the API
    // client does.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (etag && !etag->isEmpty()) request.setRawHeader("if-none-match", etag->toUtf8());

    QPointer<QNetworkReply> reply = manager.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        if (!r->isFinished()) r->abort();
        r->deleteLater();
    });
    const bool extraTrusted = LoopbackTrust::hasExtraCa() && isLoopbackHost(url.host());
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, extraTrusted](const QUrl& next) {
        if (!reply) return;
        const bool https = next.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
        if (https && (!extraTrusted || isLoopbackHost(next.host()))) return emit reply->redirectAllowed();
        reply->abort();
    });
    Timer connectLimit = Timer::singleShot(RuleSetUpdater::kConnectTimeoutMs, [reply] {
        if (reply && !reply->isFinished()) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&connectLimit] { connectLimit.cancel(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply && reply->bytesAvailable() > RuleSetUpdater::kMaxBodyBytes) reply->abort();
    });

    Download out;
    auto limited = withTimeLimit(finished(reply), RuleSetUpdater::kResponseTimeoutMs);
    const auto done = co_await std::move(limited);
    connectLimit.cancel();
    if (!done || !reply) co_return out;  // the owner aborts it
    if (reply->error() == QNetworkReply::OperationCanceledError) co_return out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return out;
    out.status = status.toInt();
    if (*out.status == 200) {
        out.body = reply->readAll();
        if (reply->hasRawHeader("etag")) out.etag = reply->rawHeader("etag");
    }
    co_return out;
}

}  // namespace

RuleSetUpdater::RuleSetUpdater(DirectoryProvider directory, PreferencesProvider preferences)
    : directory_(std::move(directory)), preferences_(std::move(preferences)) {
    if (!preferences_) preferences_ = &openSharedPreferences;
}

bool RuleSetUpdater::isRunning() { return updateRunning; }

RuleSetUrlMap RuleSetUpdater::loadRuleSetUrls(Preferences* preferences) {
    RuleSetUrlMap out;
    const auto text = storedText(preferences, QString(prefkeys::rulesetUrlsJson));
    if (!text || text->isEmpty()) return out;
    try {
        const auto json = nlohmann::ordered_json::parse(text->toStdString());
        if (!json.is_object()) return out;
        for (const auto& [key, value] : json.items()) {
            if (key.empty() || !value.is_string() || value.get_ref<const std::string&>().empty()) continue;
            out.set(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

QCoro::Task<int> RuleSetUpdater::run(RuleSetUrlMap urls) {
    if (urls.isEmpty()) {
        Preferences* prefs = nullptr;
        try {
            prefs = co_await preferences_();
        } catch (const std::exception&) {
        }
        urls = loadRuleSetUrls(prefs);
        if (urls.isEmpty()) co_return 0;
    }
    if (updateRunning) co_return 0;
    updateRunning = true;
    int count = 0;
    try {
        QCoro::Task<int> updating = update(std::move(urls));
        count = co_await std::move(updating);
    } catch (...) {
        updateRunning = false;
        throw;
    }
    updateRunning = false;
    co_return count;
}

QCoro::Task<> RuleSetUpdater::refresh() {
    try {
        QCoro::Task<int> refreshing = run(RuleSetCache::current());
        co_await std::move(refreshing);
    } catch (...) {
    }
}

QCoro::Task<int> RuleSetUpdater::update(RuleSetUrlMap urls) {
    const std::optional<QString> directory = co_await directory_();
    if (!directory || directory->isEmpty()) co_return 0;

    Preferences* prefs = nullptr;
    try {
        prefs = co_await preferences_();
    } catch (const std::exception&) {
    }
    TimeSource& clock = TimeSource::instance();
    const qint64 last = storedInt(prefs, QString(prefkeys::rulesetLastRefreshMs));
    const qint64 now = clock.wallMs();
    // A stamp in the future does not block.
    if (last > 0 && now >= last && now - last < kMinimumIntervalMs) co_return 0;

    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    int count = 0;
    bool reachedServer = false;
    for (const auto& [name, urlText] : urls.entries()) {
        // Names come from the service or the preference file: never a path.
        if (!isSafeRuleSetFileName(name)) continue;
        const QUrl url(urlText, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
            url.host().isEmpty())
            continue;
        const QString etagKey = prefkeys::rulesetEtag(name);
        const std::optional<QString> storedTag = storedText(prefs, etagKey);
        QCoro::Task<Download> fetching = fetch(manager, url, storedTag);
        const Download got = co_await std::move(fetching);
        // Reached: the server said "not modified" or sent a rule set. A 200 with
        // something else (a captive portal's page) is not the rule-set server.
        const bool usable = got.status == 200 && hasSrsMagic(got.body);
        if (got.status == 304 || usable) reachedServer = true;
        if (!usable) continue;

        const QString path = *directory + QLatin1Char('/') + name;
        if (!replaceFileAtomically(path, QStringLiteral(".new"), got.body).isEmpty()) continue;
        ++count;

        if (got.etag && entityTagCount(*got.etag) > 1) continue;  // ambiguous: keep the stored tag
        if (!prefs) continue;
        const QString tag = got.etag ? QString::fromUtf8(*got.etag).trimmed() : QString();
        QCoro::Task<bool> storing = tag.isEmpty() ? prefs->remove(etagKey) : prefs->setString(etagKey, tag);
        co_await std::move(storing);
    }
    manager.clearConnectionCache();

    // Only a run that reached the server counts: one that failed everywhere
    // (offline, server down, captive portal) must not hold the next try off for a day.
    if (prefs && reachedServer) {
        const QString key(prefkeys::rulesetLastRefreshMs);
        QCoro::Task<bool> stamping = prefs->setInt(key, clock.wallMs());
        co_await std::move(stamping);
    }
    co_return count;
}

}  // namespace nimbara
