/*
 * Rewrites remote rule-set entries of an engine configuration to local files where a valid file
 * exists. It first collects the distinct file names, has missing files copied from the assets,
 * then goes over the entries a second time and changes those whose file now passes the check.
 * Copying is shared across the process, so its coroutine works on its own copies instead of
 * reaching back into a helper that may be gone after a wait.
 */
#include "app/connection/rules/rule_set_helper.h"

#include "app/connection/rules/rule_set_file.h"
#include "app/shell/settings/dev_log.h"
#include "platform/seams/async.h"

#include <QFile>
#include <QSet>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function ahead of it.
static void initRuleSetResources() { Q_INIT_RESOURCE(rule_set_assets); }

namespace nimbara {

namespace {

// The function-local static gives every helper in the process the same instance.
SingleFlight<void>& seedingRun() {
    static SingleFlight<void> run;
    return run;
}

// Parameters are taken by value, so they live in the coroutine frame and outlast the caller.
QCoro::Task<> seedNames(QString directory, QStringList names, RuleSetHelper::AssetLoader assets) {
    for (const QString& name : names) {
        // A failure of one name leaves the others to go on.
        if (!isSafeRuleSetFileName(name)) continue;
        const QString target = directory + QLatin1Char('/') + name;
        // A valid file is left alone, so the bundled copy does not overwrite a downloaded one.
        if (isValidRuleSetFile(target)) continue;
        std::optional<QByteArray> bytes;
        try {
            bytes = assets(name);
        } catch (const std::exception&) {
            continue;
        }
        if (!bytes || bytes->isEmpty()) continue;
        replaceFileAtomically(target, QStringLiteral(".seed"), *bytes);
    }
    co_return;
}

}  // namespace

std::optional<QByteArray> RuleSetHelper::bundledAsset(const QString& name) {
    // The static initializer registers the resources once, before the first lookup.
    static const bool registered = (initRuleSetResources(), true);
    (void)registered;
    if (!isSafeRuleSetFileName(name)) return std::nullopt;
    QFile file(QStringLiteral(":/nimbara/assets/rules/") + name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

RuleSetHelper::RuleSetHelper(DirectoryProvider directory, AssetLoader assets)
    : directory_(std::move(directory)), assets_(std::move(assets)) {}

QCoro::Task<> RuleSetHelper::seedBundledAssets(QString directory, QStringList names) {
    // Captures copies and not `this`: the run may be shared with other helpers and outlive this
    // one.
    std::function<QCoro::Task<>()> factory = [directory, names, assets = assets_]() {
        return seedNames(directory, names, assets);
    };
    QCoro::Task<> shared = seedingRun().run(std::move(factory));
    co_await std::move(shared);
}

QCoro::Task<RuleSetHelper::Json> RuleSetHelper::rewriteRuleSets(Json document) {
    try {
        if (!document.is_object()) co_return document;
        auto route = document.find("route");
        if (route == document.end() || !route->is_object()) co_return document;
        auto ruleSets = route->find("rule_set");
        if (ruleSets == route->end() || !ruleSets->is_array() || ruleSets->empty()) co_return document;

        const LifeToken::Watch life = life_.watch();
        const std::optional<QString> directory = co_await directory_();
        // The helper went with its owner during the wait: nothing of it may be read.
        if (!life || !directory || directory->isEmpty()) co_return document;

        auto isRemote = [](const Json& entry) {
            if (!entry.is_object()) return false;
            const auto type = entry.find("type");
            return type != entry.end() && type->is_string() && type->get_ref<const std::string&>() == "remote";
        };
        QStringList names;
        QSet<QString> seen;  // a configuration may name tens of thousands of rule sets
        for (const Json& entry : *ruleSets) {
            if (!isRemote(entry)) continue;
            auto name = ruleSetFileName(entry);
            if (!name) continue;
            // A size that does not grow means a duplicate; the list keeps the order of first
            // appearance.
            const qsizetype before = seen.size();
            seen.insert(*name);
            if (seen.size() != before) names.append(std::move(*name));
        }
        if (names.isEmpty()) co_return document;

        QCoro::Task<> seeding = seedBundledAssets(*directory, names);
        co_await std::move(seeding);

        // Looked up again: the document is ours, but keep no iterator across the wait.
        Json& entries = document["route"]["rule_set"];
        for (Json& entry : entries) {
            if (!isRemote(entry)) continue;
            const auto name = ruleSetFileName(entry);
            // Checked on disk again, since seeding skips names without an asset and reports no
            // failures; a shared run may also have been started for other names.
            if (!name || !isValidRuleSetFile(*directory + QLatin1Char('/') + *name)) continue;
            entry["type"] = "local";
            // The path is relative: a url ending in "/geo.srs" gives "rules/geo.srs", while the
            // check above used the full directory.
            entry["path"] = "rules/" + name->toStdString();
            entry.erase("url");
            entry.erase("download_detour");
            entry.erase("update_interval");
        }
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("RuleSetHelper.rewriteRuleSets failed: ") + QString::fromUtf8(e.what()),
                 QStringLiteral("RuleSetHelper"));
    }
    co_return document;
}

}  // namespace nimbara
