/*
 * Prepares an encoded engine configuration for connecting: it sets the selectors' defaults, lets
 * the NodeSelector reorder the document and has the rule sets rewritten. prepareConfig() decodes
 * once and passes one document through these steps, while the text versions decode and encode for
 * themselves. The rule-set URLs are collected before the rewrite, cached, and saved to the
 * preferences in the background. A selector or rule-set step that fails leaves the document as it
 * was, so the later steps can still run.
 */
#include "app/connection/prepare/config_helper.h"

#include "app/connection/config/rule_set_cache.h"
#include "app/connection/rules/rule_set_file.h"
#include "app/connection/selection/node_selector.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/preferences.h"

#include <stdexcept>

namespace nimbara {

namespace {

const QString kTag = QStringLiteral("ConfigHelper");

QCoro::Task<Preferences*> sharedPreferences() { co_return co_await Preferences::open(); }

// Swallows whatever the task throws. The task is moved into this coroutine's frame, so the work
// goes on even when the caller drops the returned task without awaiting it.
QCoro::Task<> quietly(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

void logRewriteSkipped(const QString& why) {
    logEvent(QStringLiteral("ConfigHelper: local rule-set rewrite skipped: ") + why, kTag);
}

}  // namespace

ConfigHelper::ConfigHelper()
    : ConfigHelper(&NodeSelector::instance(), &TunnelStatusListener::getRuleSetDirCached) {}

// An empty preferences provider is replaced by sharedPreferences(). A null selector is allowed and
// makes prepareConfig() skip the reorder.
ConfigHelper::ConfigHelper(NodeSelector* selector, RuleSetHelper::DirectoryProvider ruleSetDirectory,
                           RuleSetHelper::AssetLoader assets, PreferencesProvider preferences)
    : selector_(selector),
      ruleSets_(std::move(ruleSetDirectory), std::move(assets)),
      preferences_(preferences ? std::move(preferences) : PreferencesProvider(&sharedPreferences)) {}

// Returns false when outbounds has an unexpected shape; a document without outbounds counts as
// done.
bool ConfigHelper::applySelectorDefaultsTo(Json& document, bool global, const std::optional<QString>& zone) {
    const auto outbounds = document.find("outbounds");
    if (outbounds == document.end()) return true;
    if (!outbounds->is_array()) return false;
    // Checked before anything changes: a failure leaves the document as it was.
    for (const Json& entry : *outbounds)
        if (!entry.is_object()) return false;
    // A missing and an empty zone both mean auto. With zone DE and global off, Proxy defaults to
    // DE and DomesticSplit to direct-out; with global on, DomesticSplit defaults to Proxy.
    const std::string zoneTag = zone && !zone->isEmpty() ? zone->toStdString() : std::string("auto");
    for (Json& entry : *outbounds) {
        const auto tag = entry.find("tag");
        const auto type = entry.find("type");
        // An object without a text tag and type is passed over, whereas an entry that is no object
        // has already failed the whole call.
        if (tag == entry.end() || type == entry.end() || !tag->is_string() || !type->is_string()) continue;
        if (type->get_ref<const std::string&>() != "selector") continue;
        // Must not be read after the default is assigned: adding a key to an ordered JSON object
        // can move its members and leave this reference dangling.
        const std::string& name = tag->get_ref<const std::string&>();
        if (name == "Proxy")
            entry["default"] = zoneTag;
        else if (name == "DomesticSplit")
            entry["default"] = global ? "Proxy" : "direct-out";
    }
    return true;
}

QString ConfigHelper::applySelectorDefaults(const QString& config, bool global, const std::optional<QString>& zone) {
    const EngineConfigDocument::Edited edited = EngineConfigDocument::edit(config, [&](Json& document) {
        // The lambda returns nothing, so an exception is how it tells edit() that the document
        // could not be changed.
        if (!applySelectorDefaultsTo(document, global, zone)) throw std::runtime_error("unexpected outbounds");
    });
    return edited.base64;
}

QString ConfigHelper::disableEngineCacheFile(const QString& config) {
    return EngineConfigDocument::edit(config, [](Json& document) {
               const auto experimental = document.find("experimental");
               if (experimental == document.end()) return;
               if (!experimental->is_object()) throw std::runtime_error("unexpected experimental");
               const auto cacheFile = experimental->find("cache_file");
               // Switches off an existing cache_file object but never adds one.
               if (cacheFile != experimental->end() && cacheFile->is_object()) (*cacheFile)["enabled"] = false;
           })
        .base64;
}

// Entries without a URL text or a file name are passed over, so one odd entry does not cost the
// others.
RuleSetUrlMap ConfigHelper::collectRuleSetUrls(const Json& document) {
    RuleSetUrlMap urls;
    try {
        const auto route = document.find("route");
        if (route == document.end() || !route->is_object()) return urls;
        const auto entries = route->find("rule_set");
        if (entries == route->end() || !entries->is_array()) return urls;
        for (const Json& entry : *entries) {
            if (!entry.is_object()) continue;
            const auto url = entry.find("url");
            if (url == entry.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) continue;
            if (const std::optional<QString> name = ruleSetFileName(entry))
                urls.set(*name, QString::fromStdString(url->get<std::string>()));
        }
    } catch (...) {
        // What was collected so far stands.
    }
    return urls;
}

QCoro::Task<> ConfigHelper::saveRuleSetUrls(RuleSetUrlMap urls) {
    // Returning here keeps an empty collection from overwriting the URLs saved earlier.
    if (urls.isEmpty()) co_return;
    try {
        // Written out entry by entry: the names are unique already, and an ordered
        // JSON object looks up every key it is given (quadratic in the rule sets).
        std::string text = "{";
        for (const auto& [name, url] : urls.entries()) {
            // The text starts as a lone brace, so a size above 1 means an entry has been written
            // and a comma is due. dump() adds the quotes and escapes.
            if (text.size() > 1) text += ',';
            text += Json(name.toStdString()).dump();
            text += ':';
            text += Json(url.toStdString()).dump();
        }
        text += '}';
        QCoro::Task<Preferences*> opening = preferences_();
        Preferences* preferences = co_await std::move(opening);
        if (!preferences) co_return;
        co_await preferences->setString(QString(prefkeys::rulesetUrlsJson), QString::fromStdString(text));
    } catch (...) {
    }
}

namespace {

// "route" -> "rule_set" of `document`, when there is one.
ConfigHelper::Json* ruleSetsOf(ConfigHelper::Json& document) {
    // The result points into the document and holds only until that part is changed. The type of
    // rule_set is not checked here.
    const auto route = document.find("route");
    if (route == document.end() || !route->is_object()) return nullptr;
    const auto sets = route->find("rule_set");
    return sets == route->end() ? nullptr : &*sets;
}

}  // namespace

// The document is used again after a suspension, so the caller must keep it alive until the task
// finishes. True means rewritten or nothing to rewrite; false means the rewrite threw.
QCoro::Task<bool> ConfigHelper::applyLocalRuleSetsTo(Json* document) {
    RuleSetUrlMap urls = collectRuleSetUrls(*document);
    // Has to come before the next statement, which moves urls away.
    RuleSetCache::replace(urls);
    // Not awaited: the rewrite does not wait for the preferences, and a failed save does not
    // affect it.
    quietly(saveRuleSetUrls(std::move(urls)));
    Json* sets = ruleSetsOf(*document);
    if (!sets) co_return true;
    // The rewrite reads and changes nothing but the rule sets: it gets those alone,
    // and a failure puts the originals back.
    const Json original = *sets;
    Json part = Json::object();
    part["route"] = Json::object();
    // The sets are moved into the part and the next line puts a copy back, so the document is
    // complete while the rewrite is suspended and needs no repair if it throws.
    part["route"]["rule_set"] = std::move(*sets);
    *sets = original;
    try {
        QCoro::Task<Json> rewriting = ruleSets_.rewriteRuleSets(std::move(part));
        Json rewritten = co_await std::move(rewriting);
        // Looked up afresh instead of reusing sets, which was taken before the suspension. If
        // either side has no rule sets, the document keeps its own.
        Json* target = ruleSetsOf(*document);
        Json* result = ruleSetsOf(rewritten);
        if (target && result) *target = std::move(*result);
        co_return true;
    } catch (const std::exception& e) {
        logRewriteSkipped(QString::fromUtf8(e.what()));
    } catch (...) {
        logRewriteSkipped(QStringLiteral("unknown error"));
    }
    co_return false;
}

QCoro::Task<QString> ConfigHelper::applyLocalRuleSets(QString config) {
    EngineConfigDocument::Decoded decoded = EngineConfigDocument::decode(config);
    if (!decoded) {
        logRewriteSkipped(decoded.error);
        co_return config;
    }
    Json document = std::move(*decoded.document);
    QCoro::Task<bool> rewriting = applyLocalRuleSetsTo(&document);
    // A failed rewrite answers with the text as received, not with a newly encoded copy of it.
    if (!co_await std::move(rewriting)) co_return config;
    try {
        co_return EngineConfigDocument::encode(document);
    } catch (const std::exception& e) {
        logRewriteSkipped(QString::fromUtf8(e.what()));
    }
    co_return config;
}

QCoro::Task<QString> ConfigHelper::prepareConfig(QString config, bool global, std::optional<QString> zone) {
    // The reorder waits for the connect probe; the helper's owner (a page) may go
    // meanwhile, and then nobody takes the result.
    const LifeToken::Watch life = life_.watch();
    // The selector takes a plain string, so automatic selection reaches it as an empty one.
    const QString zoneArgument = zone.value_or(QString());
    EngineConfigDocument::Decoded decoded = EngineConfigDocument::decode(config);
    if (!decoded) {
        // Nothing to share between the steps: each answers the text as it came (and
        // says so where its step logs).
        const QString a = applySelectorDefaults(config, global, zone);
        QString b = a;
        if (selector_) {
            QCoro::Task<QString> reordering = selector_->reorderForConnect(a, zoneArgument);
            b = co_await std::move(reordering);
            // The watch lives in the coroutine's frame and can be tested after the helper is gone.
            // The next step uses ruleSets_, a member, so it must not run then.
            if (!life) co_return config;
        }
        QCoro::Task<QString> rewriting = applyLocalRuleSets(b);
        co_return co_await std::move(rewriting);
    }

    // One decoded copy goes through all three steps and is encoded once; each step
    // leaves it as it was when it fails, as the text-to-text steps do.
    Json document = std::move(*decoded.document);
    // The result is ignored on purpose: false means nothing was changed, and the remaining steps
    // do not depend on it.
    applySelectorDefaultsTo(document, global, zone);
    if (selector_) {
        QCoro::Task<Json> reordering = selector_->reorderDocument(std::move(document), zoneArgument);
        // The document was moved into the call, so it holds nothing usable until this assignment.
        document = co_await std::move(reordering);
        if (!life) co_return config;
    }
    QCoro::Task<bool> rewriting = applyLocalRuleSetsTo(&document);
    // The result is not checked, unlike in applyLocalRuleSets(): after a failed rewrite the
    // document still carries the defaults and the reorder, which are worth encoding.
    co_await std::move(rewriting);
    try {
        co_return EngineConfigDocument::encode(document);
    } catch (const std::exception& e) {
        // Not reached with a document that decoded: every text in it is UTF-8.
        logRewriteSkipped(QString::fromUtf8(e.what()));
    }
    // The last resort is the text as it came, without the changes of the steps above.
    co_return config;
}

}  // namespace nimbara
