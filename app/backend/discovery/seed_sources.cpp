/*
 * Finds the seed list and downloads it from whichever source serves it best. `readSignpost`
 * resolves the short link and, when it leads to the code host, takes coordinates from it;
 * `sources` turns target and coordinates into an ordered list of URLs; `fetchSeedList` races them.
 * Reading the signpost first is what lets its target lead the list, otherwise compiled-in values
 * stand in. The fetches of one race share a SeedRace, which decides the winner once.
 */
#include "app/backend/discovery/seed_sources.h"

#include "app/backend/discovery/network_log.h"
#include "app/backend/discovery/seed_pool.h"
#include "platform/seams/async.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/time_source.h"

#include <QHostAddress>
#include <QUrl>

#include <memory>

namespace nimbara {

namespace {

QString withoutTrailingSlash(QString text) {
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

// `fetch` is held by reference across the await, so the caller must keep it alive until this task
// ends; fetchSource does so with its own copy.
QCoro::Task<ProbeAnswer> fetchWith(const SeedSources::Fetch& fetch, QString url, qint64 limitMs) {
    if (fetch) co_return co_await fetch(std::move(url), limitMs);
    co_return co_await ProbeFetch::get(std::move(url), limitMs);
}

// One race of the seed sources; fetches that answer after the decision only find
// it decided.
struct SeedRace {
    std::vector<SeedSources::Source> sources;
    // Parallel to `sources`: a result is set only for a valid seed pool, while `done` is also set
    // for a failure.
    std::vector<std::optional<QString>> results;
    std::vector<bool> done;
    std::shared_ptr<NetworkLog> log;
    bool decided = false;
    bool graceStarted = false;
    bool graceOver = false;
    TimeSource* graceSource = nullptr;
    TimerId graceTimer = 0;
    std::shared_ptr<detail::Outcome<std::optional<SeedSources::SeedList>>> outcome =
        std::make_shared<detail::Outcome<std::optional<SeedSources::SeedList>>>();

    void cancelGrace() {
        // A timer id means something only to the time source that issued it, so nothing is
        // cancelled if the instance has been replaced since.
        if (graceTimer && graceSource == &TimeSource::instance()) graceSource->cancelTimer(graceTimer);
        graceTimer = 0;
    }

    void finish(std::optional<SeedSources::SeedList> winner) {
        decided = true;
        cancelGrace();
        // The value goes in before the outcome is finished, because the waiter reads it as soon as
        // it resumes. An empty winner is still a value: it says every source failed.
        outcome->value.emplace(std::move(winner));
        outcome->finish();
    }

    // Runs after each fetch ends and once more when the grace runs out. Suppose source 0 is
    // pending, 1 has failed and 2 has a pool: 2 leads and the grace starts. If 0 then fails, 2
    // wins at once; if 0 delivers a pool in time, 0 wins.
    void decide(const std::shared_ptr<SeedRace>& self) {
        if (decided) return;
        std::optional<std::size_t> winner;
        bool earlierPending = false;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (results[i]) {
                winner = i;
                break;
            }
            // The loop stops at the first result, so this notes pending sources ahead of the
            // leader and ignores those behind it.
            if (!done[i]) earlierPending = true;
        }
        if (!winner) {
            bool allDone = true;
            for (bool d : done) allDone = allDone && d;
            if (allDone) finish(std::nullopt);
            return;
        }
        if (!earlierPending || graceOver) {
            const SeedSources::Source& source = sources[*winner];
            log->log(QStringLiteral("[Step 5/7] SUCCESS via [%1]").arg(source.name));
            finish(SeedSources::SeedList{*results[*winner], source.name, source.priority, source.firstParty});
            return;
        }
        if (!graceStarted) {
            graceStarted = true;
            graceSource = &TimeSource::instance();
            // The timer holds the race weakly, so a waiting timer does not keep a finished race
            // alive.
            std::weak_ptr<SeedRace> weak = self;
            graceTimer = graceSource->startTimer(SeedSources::kGraceMs, false, [weak] {
                if (auto race = weak.lock()) {
                    // The timer has fired, so its id is cleared before `decide` can reach
                    // cancelGrace.
                    race->graceTimer = 0;
                    race->graceOver = true;
                    race->decide(race);
                }
            });
        }
    }
};

// Started without being awaited, so its arguments are taken by value to live in the coroutine's
// own frame, and a failed fetch is turned into an answer here because no caller would see the
// exception.
QCoro::Task<> fetchSource(std::shared_ptr<SeedRace> race, std::size_t index, SeedSources::Fetch fetch) {
    const SeedSources::Source source = race->sources[index];
    ProbeAnswer answer;
    try {
        answer = co_await fetchWith(fetch, source.url, SeedSources::kLimitMs);
    } catch (const std::exception& error) {
        answer = ProbeAnswer{};
        answer.error = QString::fromUtf8(error.what());
    }
    if (answer.status) {
        const QString body = QString::fromUtf8(answer.body);
        // Status 200 alone is not enough: a mirror's error page can carry it too, so the body must
        // hold at least one valid seed.
        if (*answer.status == 200 && SeedPool::isSeedPool(body)) {
            race->results[index] = body.trimmed();
        } else {
            QString line = QStringLiteral("[Step 5/7] FAILED [%1] - Status: %2").arg(source.name).arg(*answer.status);
            if (*answer.status == 200) line += QStringLiteral(" (body is not a seed pool)");
            race->log->log(line);
        }
    } else {
        race->log->log(QStringLiteral("[Step 5/7] FAILED [%1] - Error: %2").arg(source.name, answer.error));
    }
    // Set after the result, so `decide` sees both together. Failures are marked as well, or they
    // would hold back later sources until the grace ended.
    race->done[index] = true;
    race->decide(race);
}

}  // namespace

QString SeedSources::rawFileUrl() const {
    return withoutTrailingSlash(BuildSettings::current().codeHostRawUrl) + u'/' + coordinates_.org.value_or(QString()) +
           u'/' + coordinates_.repo.value_or(QString()) + u'/' + coordinates_.branch.value_or(QString()) + u'/' +
           coordinates_.file.value_or(QString());
}

QString SeedSources::mirrorLabel(const QString& mirrorBase) {
    const QUrl url(mirrorBase);
    QString host = url.host();
    if (host.isEmpty()) return mirrorBase;
    if (host.startsWith(QStringLiteral("www."))) host = host.mid(4);
    QString label = host;
    if (QHostAddress(host).isNull()) {
        const qsizetype dot = host.lastIndexOf(u'.');
        if (dot > 0) label = host.left(dot);
    }
    const QString path = withoutTrailingSlash(url.path());
    return path.isEmpty() ? label : label + path;
}

QCoro::Task<std::optional<QString>> SeedSources::readSignpost() {
    // The local copy keeps the log alive across the await. The members written further down still
    // need this object to outlive the task.
    auto log = log_;
    const QString shortLink = BuildSettings::current().shortLinkUrl;
    ProbeAnswer answer;
    try {
        answer = co_await ProbeFetch::headers(shortLink, kLimitMs);
    } catch (const std::exception& error) {
        answer = ProbeAnswer{};
        answer.error = QString::fromUtf8(error.what());
    }
    if (!answer.status) {
        log->log(QStringLiteral("[Step 4/7] ERROR: ") + answer.error);
        co_return std::nullopt;
    }
    log->log(QStringLiteral("[Step 4/7] Raw redirect URL: ") + answer.location);
    if (answer.location.isEmpty()) co_return std::nullopt;
    // The seed list decides which endpoints are tried: it is fetched over HTTPS only.
    if (QUrl(answer.location).scheme() != QStringLiteral("https")) {
        log->log(QStringLiteral("[Step 4/7] ERROR: Redirect target is not HTTPS - refused"));
        co_return std::nullopt;
    }
    // The target is kept even when it cannot be parsed as a code-host URL. It then still leads the
    // sources, while the other URLs use the coordinates held before or the compiled-in ones.
    signpostTarget_ = answer.location;
    parseCodeHostUrl(answer.location);
    co_return answer.location;
}

bool SeedSources::parseCodeHostUrl(const QString& url) {
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid()) {
        log_->log(QStringLiteral("[Step 4/7] Failed to parse GitHub URL: ") + target.errorString());
        return false;
    }
    const QUrl raw(withoutTrailingSlash(BuildSettings::current().codeHostRawUrl));
    // 443 stands in for an absent port, so a URL that spells it out matches one that does not.
    if (target.host().compare(raw.host(), Qt::CaseInsensitive) != 0 || target.port(443) != raw.port(443) ||
        target.scheme() != raw.scheme())
        return false;
    // The raw host may carry a path prefix (a test server); segments count after it.
    const QString prefix = raw.path(QUrl::FullyEncoded);
    // Kept encoded so that an escaped slash does not split a segment, and the parts can go back
    // into URLs unchanged.
    QString path = target.path(QUrl::FullyEncoded);
    if (!prefix.isEmpty()) {
        // The added slash makes the prefix end at a segment: "/raw" does not match "/rawfiles/x".
        if (!path.startsWith(prefix + u'/')) return false;
        path = path.mid(prefix.size());
    }
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 4) return false;

    Coordinates parsed;
    parsed.org = segments[0];
    parsed.repo = segments[1];
    // Both "o/r/main/api/list.txt" and "o/r/refs/heads/main/api/list.txt" give branch "main" and
    // file "api/list.txt".
    if (segments.size() >= 5 && segments[2] == QStringLiteral("refs") && segments[3] == QStringLiteral("heads")) {
        parsed.branch = segments[4];
        parsed.file = segments.mid(5).join(u'/');
    } else {
        parsed.branch = segments[2];
        parsed.file = segments.mid(3).join(u'/');
    }
    if (parsed.file->isEmpty()) return false;  // "refs/heads/<branch>" without a file
    // Assigned only after every check has passed, so a refused URL leaves the earlier coordinates
    // whole.
    coordinates_ = parsed;
    log_->log(QStringLiteral("[Step 4/7] Parsed GitHub URL:"));
    log_->log(QStringLiteral("[Step 4/7]   Org: ") + *parsed.org);
    log_->log(QStringLiteral("[Step 4/7]   Repo: ") + *parsed.repo);
    log_->log(QStringLiteral("[Step 4/7]   Branch: ") + *parsed.branch);
    log_->log(QStringLiteral("[Step 4/7]   File: ") + *parsed.file);
    return true;
}

void SeedSources::useCompiledInCoordinatesIfIncomplete() {
    if (coordinates_.org && coordinates_.repo && coordinates_.branch && coordinates_.file) return;
    log_->log(QStringLiteral("[Step 5/7] No %1 coordinates - using the compiled-in GitHub coordinates")
                  .arg(kShortenerName));
    // All four are replaced together, so a known part is never mixed with compiled-in ones. They
    // stay in place for later calls.
    coordinates_ = Coordinates{BuildSettings::current().codeHostOrg, kDefaultRepo, kDefaultBranch, kDefaultFile};
}

// The order of the list is what the race goes by, so each entry's position must match its
// priority. Filling in the coordinates first is what permits dereferencing them below.
std::vector<SeedSources::Source> SeedSources::sources() {
    useCompiledInCoordinatesIfIncomplete();
    const BuildSettings& settings = BuildSettings::current();
    const QString raw = rawFileUrl();
    std::vector<Source> list;
    if (signpostTarget_ && !signpostTarget_->isEmpty())
        list.push_back(Source{0, QStringLiteral("GitHub Raw (%1)").arg(kShortenerName), *signpostTarget_, true});
    else
        list.push_back(Source{0, QStringLiteral("GitHub Raw (compiled-in)"), raw, true});
    list.push_back(Source{1, QStringLiteral("jsDelivr"),
                          withoutTrailingSlash(settings.jsDelivrUrl) + QStringLiteral("/gh/") + *coordinates_.org + u'/' +
                              *coordinates_.repo + u'@' + *coordinates_.branch + u'/' + *coordinates_.file,
                          true});
    int priority = 2;
    // A proxy mirror takes the whole raw URL after its own base. These entries are not
    // first-party, so SeedPool::persist will not store what they deliver.
    for (const QString& mirror : settings.proxyMirrors)
        list.push_back(Source{priority++, mirrorLabel(mirror), withoutTrailingSlash(mirror) + u'/' + raw, false});
    return list;
}

QCoro::Task<std::optional<SeedSources::SeedList>> SeedSources::fetchSeedList() {
    auto race = std::make_shared<SeedRace>();
    race->sources = sources();
    race->results.resize(race->sources.size());
    race->done.resize(race->sources.size(), false);
    race->log = log_;
    for (const Source& source : race->sources)
        log_->log(QStringLiteral("[Step 5/7] Trying [%1]: %2").arg(source.name, source.url));
    // The tasks start running when called and may even finish here, so the vectors are sized
    // beforehand and the outcome is checked before waiting. Slower fetches keep the race alive
    // through their own pointers after the winner is returned.
    for (std::size_t i = 0; i < race->sources.size(); ++i) fetchSource(race, i, fetch_);
    if (!race->outcome->done) {
        detail::OutcomeAwaiter<std::optional<SeedList>> waiter{race->outcome};
        co_await waiter;
    }
    co_return *race->outcome->value;
}

}  // namespace nimbara
