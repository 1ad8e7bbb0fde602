/*
 * Keeps one process-wide table of elapsed times, measured from a single start. reset() starts the
 * stopwatch, or else the first mark() does; mark() then subtracts the start from the current time,
 * stores the difference and logs it.
 */
#include "app/shell/settings/startup_trace.h"

#include "app/shell/settings/dev_log.h"
#include "platform/seams/time_source.h"

namespace nimbara {

namespace {
struct TraceState {
    bool running = false;
    qint64 startedAtMs = 0;  // monotonic
    std::map<QString, qint64> marks;
};

TraceState& state() {
    static TraceState s;
    return s;
}
}  // namespace

void StartupTrace::reset() {
    auto& s = state();
    // The old marks go first and the new start is set before mark(), which ignores a known label
    // and would otherwise measure from the old start.
    s.marks.clear();
    s.running = true;
    s.startedAtMs = TimeSource::instance().monotonicMs();
    mark(QStringLiteral("main()"));
}

void StartupTrace::mark(const QString& label, const std::optional<QString>& detail) {
    auto& s = state();
    if (s.marks.count(label) > 0) return;
    const qint64 now = TimeSource::instance().monotonicMs();
    // Without a reset() the first mark is its own zero point and logs "+0 ms".
    if (!s.running) {
        s.running = true;
        s.startedAtMs = now;
    }
    const qint64 elapsed = now - s.startedAtMs;
    s.marks.emplace(label, elapsed);

    QString line = u'+' + QString::number(elapsed) + QStringLiteral(" ms  ") + label;
    if (detail) line += QStringLiteral("  (") + *detail + u')';
    logEvent(line, QStringLiteral("StartupTrace"));
}

std::optional<qint64> StartupTrace::markedAt(const QString& label) {
    const auto& marks = state().marks;
    const auto it = marks.find(label);
    if (it == marks.end()) return std::nullopt;
    return it->second;
}

std::map<QString, qint64> StartupTrace::marks() { return state().marks; }

void StartupTrace::clearForTesting() { state() = TraceState{}; }

}  // namespace nimbara
