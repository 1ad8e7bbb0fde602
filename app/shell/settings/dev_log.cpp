/*
 * Stamps each log call with a wall time and a running number, writes it to Qt's logging and then
 * passes it to the installed sinks in ascending id order.
 */
#include "app/shell/settings/dev_log.h"

#include "platform/seams/time_source.h"

#include <QLoggingCategory>

#include <map>

Q_LOGGING_CATEGORY(lcDev, "nimbara.dev")

namespace nimbara {

namespace {
qint64 g_sequence = 0;
int g_nextSink = 1;
std::map<int, std::function<void(const DevLogLine&)>>& sinks() {
    static std::map<int, std::function<void(const DevLogLine&)>> all;
    return all;
}
}  // namespace

void logEvent(const QString& message, const QString& tag) {
    DevLogLine line{message, tag, TimeSource::instance().wallMs(), ++g_sequence, 0};
    qCDebug(lcDev).noquote() << "[" + tag + "]" << message;
    // Copy: a sink may remove itself.
    const auto current = sinks();
    for (const auto& [id, sink] : current) sink(line);
}

int addDevLogSink(std::function<void(const DevLogLine&)> sink) {
    // Ids count up from 1 and are not handed out again, so removing an id twice erases nothing.
    const int id = g_nextSink++;
    sinks().emplace(id, std::move(sink));
    return id;
}

void removeDevLogSink(int id) { sinks().erase(id); }

}  // namespace nimbara
