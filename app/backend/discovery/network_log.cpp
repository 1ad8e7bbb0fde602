/*
 * Keeps stamped lines in a bounded queue, oldest in front, with the time taken from TimeSource.
 */
#include "app/backend/discovery/network_log.h"

#include "app/shell/settings/dev_log.h"
#include "platform/seams/time_source.h"

#include <QDateTime>

namespace nimbara {

void NetworkLog::log(const QString& line) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(TimeSource::instance().wallMs(), Qt::LocalTime);
    lines_.push_back(u'[' + local.toString(Qt::ISODateWithMs) + QStringLiteral("] ") + line);
    while (lines_.size() > static_cast<std::size_t>(kMaxLines)) lines_.pop_front();
    // The developer log gets the bare line, without the stamp.
    logEvent(line, kTag);
}

QStringList NetworkLog::lines() const { return QStringList(lines_.begin(), lines_.end()); }

// Searches the stamps too, and case matters.
bool NetworkLog::contains(const QString& text) const {
    for (const QString& line : lines_)
        if (line.contains(text)) return true;
    return false;
}

}  // namespace nimbara
