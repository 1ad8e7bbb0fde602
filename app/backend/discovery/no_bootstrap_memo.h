#pragma once

#include <QString>

#include <map>

namespace nimbara {

class NetworkLog;
class Preferences;

// Per endpoint, until when the batched start-up route is known to be missing: a
// JSON object text (endpoint URL to milliseconds since the epoch) in the
// preferences. Entries that are not text to integer are ignored; an unreadable memo
// reads as empty.
class NoBootstrapMemo {
public:
    static constexpr qint64 kDurationMs = 86'400'000;

    NoBootstrapMemo(Preferences& preferences, NetworkLog& log) : preferences_(preferences), log_(log) {}

    // The memo ends later than now and at most 24 h from now. One that ends farther
    // ahead is implausible: it is dropped.
    bool isValid(const QString& endpoint);
    // Prunes the entries not valid now and remembers `endpoint` for 24 h.
    void remember(const QString& endpoint);
    // Forgets `endpoint`; the key goes when the memo becomes empty. Errors are ignored.
    void drop(const QString& endpoint);

    std::map<QString, qint64> read() const;

private:
    void write(const std::map<QString, qint64>& memo);

    Preferences& preferences_;
    NetworkLog& log_;
};

}  // namespace nimbara
