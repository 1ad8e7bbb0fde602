#pragma once

#include <QString>

#include <map>
#include <optional>

namespace nimbara {

// Start-up milestones: the first time each label is reached, in milliseconds since
// main began (monotonic, from the time source), with one developer-log line per
// label under the tag "StartupTrace", such as "+412 ms  storage ready".
class StartupTrace {
public:
    StartupTrace() = delete;

    // Forgets every mark, restarts the stopwatch and marks "main()". Only main
    // calls it, first of all.
    static void reset();
    // Records `label` the first time only; later marks of it do nothing. A detail
    // (also an empty one) is logged after the label in parentheses.
    static void mark(const QString& label, const std::optional<QString>& detail = std::nullopt);

    // The marks table: label to milliseconds since the stopwatch started.
    static std::optional<qint64> markedAt(const QString& label);
    static std::map<QString, qint64> marks();

    // Tests: no marks and a stopped stopwatch, as before main.
    static void clearForTesting();
};

}  // namespace nimbara
