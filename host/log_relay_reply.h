#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace nimbara {

// The extension's answer to a relay request: {"next": integer, "lines": [text, ...]}.
// Anything else (no JSON object, a field missing or of another type, a "next" beyond
// the signed 64-bit range) is no answer: the cursor stays and nothing is written.
struct LogRelayReply {
    qint64 next = 0;
    std::vector<QString> lines;

    static std::optional<LogRelayReply> read(const QByteArray& data);
};

}  // namespace nimbara
