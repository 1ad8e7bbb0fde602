#pragma once

#include <QString>

#include <functional>

namespace nimbara {

// One developer-log line: message, name (the tag), time, sequence number, level.
struct DevLogLine {
    QString message;
    QString tag;
    qint64 timeMs = 0;   // since the epoch, from the time source
    qint64 sequence = 0; // process-wide, +1 per line
    int level = 0;
};

// Writes one developer-log line (level 0). Lines go to stderr through Qt's logging
// (category "nimbara.dev", off with QT_LOGGING_RULES="nimbara.dev=false") and to
// every installed sink.
void logEvent(const QString& message, const QString& tag);

// Tests and tools capture lines here; returns an id for removeDevLogSink.
int addDevLogSink(std::function<void(const DevLogLine&)> sink);
void removeDevLogSink(int id);

}  // namespace nimbara
