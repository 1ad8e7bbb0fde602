#pragma once

#include "app/backend/discovery/probe_fetch.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class NetworkLog;

// Where the seed list comes from: the short link that points at it on the code
// host, the raw file there, jsDelivr's mirror and five proxy mirrors. Keeps the
// code-host coordinates and the short link's target for the process.
class SeedSources {
public:
    static constexpr qint64 kLimitMs = 10'000;
    static constexpr qint64 kGraceMs = 2'000;
    static inline const QString kShortenerName = QStringLiteral("Bitly");
    static inline const QString kDefaultRepo = QStringLiteral("assets");
    static inline const QString kDefaultBranch = QStringLiteral("master");
    static inline const QString kDefaultFile = QStringLiteral("api/endpoint.txt");

    // One GET with a time limit; the default is ProbeFetch::get. Tests hand in others.
    using Fetch = std::function<QCoro::Task<ProbeAnswer>(QString url, qint64 limitMs)>;

    struct Coordinates {
        std::optional<QString> org, repo, branch, file;
    };

    struct Source {
        int priority = 0;
        QString name;
        QString url;
        bool firstParty = false;
    };

    // The seed list that won the race.
    struct SeedList {
        QString content;  // the trimmed body
        QString source;   // the source's name
        int priority = 0;
        bool firstParty = false;
    };

    explicit SeedSources(std::shared_ptr<NetworkLog> log) : log_(std::move(log)) {}

    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

    const Coordinates& coordinates() const { return coordinates_; }
    const std::optional<QString>& signpostTarget() const { return signpostTarget_; }

    // GET of the short link without following redirects, 10 s for the answer
    // headers. A non-empty "location" becomes the signpost target, is parsed for
    // coordinates and returned.
    QCoro::Task<std::optional<QString>> readSignpost();

    // Takes organisation, repository, branch and file from a raw-file URL on the
    // code host ("refs/heads/<branch>" understood). Answers whether it did.
    bool parseCodeHostUrl(const QString& url);

    // The seven sources in priority order, from the current coordinates (the
    // compiled-in ones fill in when any is unknown).
    std::vector<Source> sources();

    // Asks every source at once (10 s each). The first source in priority order with
    // a seed pool wins once no source before it is pending, or when the 2 s grace
    // that began with the first lower-priority answer is over.
    QCoro::Task<std::optional<SeedList>> fetchSeedList();

    // "<raw host>/<org>/<repo>/<branch>/<file>" from the current coordinates.
    QString rawFileUrl() const;
    // A short name for a proxy mirror, from its host.
    static QString mirrorLabel(const QString& mirrorBase);

private:
    void useCompiledInCoordinatesIfIncomplete();

    std::shared_ptr<NetworkLog> log_;
    Fetch fetch_;
    Coordinates coordinates_;
    std::optional<QString> signpostTarget_;
};

}  // namespace nimbara
