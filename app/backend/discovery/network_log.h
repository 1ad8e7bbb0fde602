#pragma once

#include <QString>
#include <QStringList>

#include <deque>

namespace nimbara {

// The in-memory log of endpoint discovery: the newest 500 lines, each stamped with
// the local time, and echoed to the developer log under the tag "NetworkManager".
class NetworkLog {
public:
    static constexpr int kMaxLines = 500;
    static inline const QString kTag = QStringLiteral("NetworkManager");

    // Appends "[<local time, ISO 8601>] <line>" and drops the oldest lines past 500.
    void log(const QString& line);
    void clear() { lines_.clear(); }

    QStringList lines() const;
    int size() const { return static_cast<int>(lines_.size()); }
    // Whether some line contains `text` (tests and diagnostics).
    bool contains(const QString& text) const;

private:
    std::deque<QString> lines_;
};

}  // namespace nimbara
