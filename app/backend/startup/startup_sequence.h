#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The start-up sequence of one launch (ApiService::ensureStarted runs it, single
// flight): opens the client's preload window, discovers the endpoint with the
// batched preload as the probe of the cached endpoint, preloads what the probe did
// not, releases the start-up gate, refreshes the session, and closes the window.
// Requests for preloadable resources made meanwhile wait for the gate (at most 60 s
// after it opened) and reuse the preloaded answers.
class StartupSequence {
public:
    // A sequence that ended online is not run again within this time unless forced.
    static constexpr qint64 kRecentMs = 30'000;

    static inline const QString kBeginMark = QStringLiteral("start-up sequence begin");
    static inline const QString kSettledMark = QStringLiteral("endpoint settled");
    static inline const QString kSessionMark = QStringLiteral("session refreshed");

    // Never fails: errors are logged ("[ApiService] Start-up sequence error: ...")
    // and the preload window is closed in every case.
    static QCoro::Task<> run(ApiService* service);
};

}  // namespace nimbara
