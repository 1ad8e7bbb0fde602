#pragma once

#include "app/connection/config/engine_config_document.h"
#include "platform/seams/life_token.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// Points an engine configuration's remote rule sets at local files in the
// rule-set directory, after seeding missing files from App's assets.
class RuleSetHelper {
public:
    using Json = EngineConfigDocument::Json;
    // The rule-set directory, or none when the host gave none (rewriting is off).
    using DirectoryProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    // The bytes of the asset "assets/rules/<name>", or none when App has no such asset.
    using AssetLoader = std::function<std::optional<QByteArray>(const QString& name)>;

    // App's own rule-set assets (compiled into the library as resources).
    static std::optional<QByteArray> bundledAsset(const QString& name);

    explicit RuleSetHelper(DirectoryProvider directory, AssetLoader assets = &RuleSetHelper::bundledAsset);

    // Every remote entry of "route" -> "rule_set" whose file is present and valid
    // becomes {"type": "local", "path": "rules/<name>"} without "url",
    // "download_detour" and "update_interval"; its other keys stay. Entries without
    // a valid file stay remote. Never fails: on an error it logs and answers the
    // document with the changes made so far.
    QCoro::Task<Json> rewriteRuleSets(Json document);

    // Copies the assets of `names` that are missing or invalid in `directory`
    // (each written to "<name>.seed", flushed, then renamed). One run at a time for
    // the whole process: a call while a run is going shares that run.
    QCoro::Task<> seedBundledAssets(QString directory, QStringList names);

private:
    DirectoryProvider directory_;
    AssetLoader assets_;
    LifeToken life_;
};

}  // namespace nimbara
