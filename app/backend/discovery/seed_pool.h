#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace nimbara {

class NetworkLog;
class Preferences;

// The persisted seed pool: the valid seeds of the last first-party seed list, kept
// as the last resort of discovery, and the time of the last refresh.
class SeedPool {
public:
    static constexpr int kMaxLines = 64;
    static constexpr int kMaxChars = 4096;  // sum of (line length + 1)
    static constexpr qint64 kRefreshIntervalMs = 86'400'000;
    static constexpr qint64 kRefreshDelayMs = 10'000;

    // Lines split at "\n" or "\r\n".
    static QStringList splitLines(const QString& text);
    // Some trimmed non-empty line is a valid seed.
    static bool isSeedPool(const QString& text);
    // The valid seeds, trimmed: the last ones that fit 64 lines and 4096 characters
    // (each line counting one more), top to bottom as they stood, joined by "\n".
    // Nothing when no line is a valid seed.
    static std::optional<QString> filter(const QString& text);

    // Stamps the refresh time when asked, then stores the filtered pool when the
    // text is a seed pool from a first-party source. Answers whether it was stored.
    static bool persist(Preferences& preferences, NetworkLog& log, const std::optional<QString>& text, bool firstParty,
                        bool stampRefresh);

    // The stored pool, filtered again (the file is not trusted to be in shape).
    static std::optional<QString> read(const Preferences& preferences);
    // Milliseconds since the epoch of the last refresh, when stored.
    static std::optional<qint64> lastRefreshAt(const Preferences& preferences);
    static void stampRefresh(Preferences& preferences, qint64 nowMs);
};

}  // namespace nimbara
