#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace nimbara {

// What rankGroupMembers decided for the group a connect starts with.
struct RankResult {
    static inline const QString kOk = QStringLiteral("ok");
    static inline const QString kEntryNotAGroup = QStringLiteral("entry-not-a-group");
    static inline const QString kEntryLocked = QStringLiteral("entry-locked");
    static inline const QString kNoCandidates = QStringLiteral("no-candidates");
    static inline const QString kNothingReachable = QStringLiteral("nothing-reachable");
    static inline const QString kNothingToReorder = QStringLiteral("nothing-to-reorder");

    bool ok = false;       // a reorder is worth trying
    QString reason;        // kOk or why not
    int stage = 0;         // 0 promotes the best 3, 1 the best 6, 2 none
    QStringList promoted;  // reachable candidates to put first, best first
    QSet<QString> failed;  // nodes of the whole configuration that were found unreachable
    QSet<QString> blocked; // groups the member may not use

    static RankResult notOk(const QString& reason, int stage) { return RankResult{false, reason, stage, {}, {}, {}}; }
};

}  // namespace nimbara
