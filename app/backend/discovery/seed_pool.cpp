/*
 * Reduces a seed list to its valid lines and keeps the result in the preferences beside the time
 * of the last refresh. Text passes through `filter` on the way in and again on the way out, so a
 * reader gets the same limits whatever the store holds. A value of the wrong kind in the store
 * reads as absent.
 */
#include "app/backend/discovery/seed_pool.h"

#include "app/backend/discovery/endpoint_candidate.h"
#include "app/backend/discovery/network_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QRegularExpression>

#include <exception>

namespace nimbara {

QStringList SeedPool::splitLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    return text.split(lineBreak);
}

bool SeedPool::isSeedPool(const QString& text) {
    for (const QString& line : splitLines(text)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && isValidSeed(trimmed)) return true;
    }
    return false;
}

std::optional<QString> SeedPool::filter(const QString& text) {
    QStringList kept;
    for (const QString& line : splitLines(text)) {
        const QString trimmed = line.trimmed();
        if (isValidSeed(trimmed)) kept << trimmed;
    }
    if (kept.isEmpty()) return std::nullopt;
    QStringList taken;
    qsizetype chars = 0;
    // Walks from the end, so the last lines survive a limit, and prepending restores their order.
    // With 100-character lines each costs 101: 40 lines make 4040, and a 41st would reach 4141, so
    // the walk stops. It breaks rather than skips, which keeps the result one unbroken run of the
    // valid lines.
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        if (taken.size() >= kMaxLines) break;
        const qsizetype next = chars + kept[i].size() + 1;
        if (next > kMaxChars) break;
        chars = next;
        taken.prepend(kept[i]);
    }
    if (taken.isEmpty()) return std::nullopt;
    return taken.join(u'\n');
}

bool SeedPool::persist(Preferences& preferences, NetworkLog& log, const std::optional<QString>& text, bool firstParty,
                       bool stampRefresh) {
    try {
        // Stamped before the text is looked at, so a failed or third-party fetch also counts as a
        // refresh. The class name is needed because the parameter hides the method.
        if (stampRefresh) SeedPool::stampRefresh(preferences, TimeSource::instance().wallMs());
        if (!text || !isSeedPool(*text)) return false;
        if (!firstParty) {
            log.log(QStringLiteral("[Seed pool] Third-party mirror body - used for this run only"));
            return false;
        }
        const auto pool = filter(*text);
        if (!pool) return false;
        preferences.setString(prefkeys::seedPoolCache, *pool);
        return true;
    } catch (const std::exception& error) {
        log.log(QStringLiteral("[Seed pool] Could not persist the pool: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

std::optional<QString> SeedPool::read(const Preferences& preferences) {
    try {
        const auto stored = preferences.getString(prefkeys::seedPoolCache);
        if (!stored) return std::nullopt;
        return filter(*stored);
    } catch (const PreferenceKindError&) {
        return std::nullopt;
    }
}

std::optional<qint64> SeedPool::lastRefreshAt(const Preferences& preferences) {
    try {
        return preferences.getInt(prefkeys::seedPoolRefreshedAt);
    } catch (const PreferenceKindError&) {
        return std::nullopt;
    }
}

void SeedPool::stampRefresh(Preferences& preferences, qint64 nowMs) {
    preferences.setInt(prefkeys::seedPoolRefreshedAt, nowMs);
}

}  // namespace nimbara
