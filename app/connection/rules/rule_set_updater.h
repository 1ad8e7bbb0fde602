#pragma once

#include "app/connection/config/rule_set_url_map.h"

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class Preferences;

// Refreshes the rule-set files from their URLs with entity tags, at most once a
// day across restarts. Downloads are sequential, HTTPS only, and replace a file only
// with a body that is a rule set (written under "<name>.new", flushed, renamed).
class RuleSetUpdater {
public:
    static constexpr qint64 kMinimumIntervalMs = 86'400'000;
    static constexpr qint64 kConnectTimeoutMs = 15'000;
    // The whole answer, body included: a server that stalls mid-body must not keep
    // the run (and with it every later refresh of this process) waiting forever.
    static constexpr qint64 kResponseTimeoutMs = 30'000;
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

    using DirectoryProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    // The shared preference store, or nullptr when it cannot be opened.
    using PreferencesProvider = std::function<QCoro::Task<Preferences*>()>;

    explicit RuleSetUpdater(DirectoryProvider directory, PreferencesProvider preferences = {});

    // Number of files replaced. An empty map falls back to the stored
    // "ruleset_urls_json". Answers 0 at once while another run of the process is
    // going, or when the last run that reached the server ended less than 24 h ago.
    QCoro::Task<int> run(RuleSetUrlMap urls);

    // run() with the URLs of the last preparation (RuleSetCache); every failure is
    // swallowed. The connection holder calls it 600 s after a connection came up.
    QCoro::Task<> refresh();

    // The map kept under "ruleset_urls_json": entries whose name and URL are
    // non-empty texts; empty on any failure.
    static RuleSetUrlMap loadRuleSetUrls(Preferences* preferences);

    static bool isRunning();

private:
    QCoro::Task<int> update(RuleSetUrlMap urls);

    DirectoryProvider directory_;
    PreferencesProvider preferences_;
};

}  // namespace nimbara
