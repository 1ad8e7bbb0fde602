#include "app/connection/servicelog/service_log_tail.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace nimbara {

namespace {

// Large enough that a normal poll is one read, small enough that a huge first
// read never holds the whole file.
constexpr qint64 kChunkBytes = 1 << 20;

QStringDecoder makeDecoder() {
    // Stateful: an incomplete sequence at the end of one read waits for its
    // remaining bytes. A byte order mark is kept as written.
    return QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
}

}  // namespace

ServiceLogTail::ServiceLogTail(Clock clock) : clock_(std::move(clock)), decoder_(makeDecoder()) {
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

void ServiceLogTail::setFilePath(const QString& path) {
    path_ = path;
    lines_.clear();
    restart();
}

void ServiceLogTail::restart() {
    offset_ = 0;
    partial_.clear();
    decoder_ = makeDecoder();
}

ServiceLogTail::ReadResult ServiceLogTail::readNew() {
    ReadResult result;
    if (path_.isEmpty()) return result;
    QFile file(path_);
    if (!file.exists()) return result;

    const qint64 length = QFileInfo(path_).size();
    if (length < offset_) {
        restart();
        lines_.clear();
        result.restarted = true;
    }
    if (length == offset_) return result;

    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (!file.seek(offset_)) {
        result.error = file.errorString();
        return result;
    }
    while (offset_ < length) {
        const QByteArray bytes = file.read(std::min(kChunkBytes, length - offset_));
        if (bytes.isEmpty()) {
            // Shorter than it said: the next poll sees the new length.
            if (file.error() != QFileDevice::NoError) result.error = file.errorString();
            break;
        }
        offset_ += bytes.size();
        const QString text = decoder_.decode(bytes);
        if (!text.isEmpty() && appendText(text)) result.appended = true;
    }
    return result;
}

bool ServiceLogTail::appendText(const QString& text) {
    bool added = false;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const QStringView piece = QStringView(text).mid(start, end < 0 ? -1 : end - start);
        // Only the start of an overlong line is kept: a log without line ends must not
        // grow the pending line, and copy it again for every chunk, without bound.
        if (partial_.size() < kMaxLineChars) partial_ += piece.left(kMaxLineChars - partial_.size());
        if (end < 0) break;
        if (!QStringView(partial_).trimmed().isEmpty()) {
            lines_.append(partial_);
            added = true;
        }
        partial_.clear();
        start = end + 1;
    }
    if (lines_.size() > kMaxLines) lines_.remove(0, lines_.size() - kMaxLines);
    return added;
}

QString ServiceLogTail::clear() {
    lines_.clear();
    QString error;
    if (!path_.isEmpty() && QFile::exists(path_)) {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) error = file.errorString();
    }
    restart();
    return error;
}

QString ServiceLogTail::exportText() const { return exportText(lines_, clock_()); }

QString ServiceLogTail::exportText(const QStringList& lines, std::chrono::system_clock::time_point now) {
    const qsizetype total = lines.size();
    QString out;
    out += QStringLiteral("=== Service Logs ===\n");
    out += QStringLiteral("Exported at: ") + formatExportTime(now) + QLatin1Char('\n');
    out += QStringLiteral("Total entries: ") + QString::number(total) + QLatin1Char('\n');
    if (total > kExportLines) {
        out += QStringLiteral("(showing last %1 of %2 entries)\n").arg(kExportLines).arg(total);
    }
    out += QLatin1Char('\n');
    for (qsizetype i = std::max<qsizetype>(0, total - kExportLines); i < total; ++i) {
        out += lines[i];
        out += QLatin1Char('\n');
    }
    return out;
}

QString ServiceLogTail::formatExportTime(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    // Floor division so times before the epoch split correctly too.
    qint64 ms = micros / 1000;
    qint64 microPart = micros % 1000;
    if (microPart < 0) {
        microPart += 1000;
        ms -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (microPart != 0) text += QStringLiteral("%1").arg(microPart, 3, 10, QLatin1Char('0'));
    return text;
}

}  // namespace nimbara
