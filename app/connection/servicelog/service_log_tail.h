#pragma once

#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <functional>

namespace nimbara {

// The reading half of the service-log panel: follows the user's debug.log by the
// bytes appended since the last read and keeps the newest non-blank lines.
// Synchronous and timer-free; the connection holder owns the 1 s poll, the
// notifications and the debug prints.
//
// - A line is the text between two "\n", kept exactly as written ("\r" included);
//   lines that are empty or only white space are dropped.
// - A UTF-8 character split across two reads is carried to the next read, never
//   turned into replacement characters; malformed bytes do become U+FFFD.
// - A file shorter than what was read (emptied, or replaced by a shorter one) is
//   read again from its start; the held lines are emptied first.
// - At most `kMaxLines` lines are held; a large first read is read in chunks so
//   only the newest lines are ever kept in memory.
// - A line keeps its first `kMaxLineChars` characters; the rest of it is dropped as
//   it arrives, so a file without line ends costs neither memory nor time.
class ServiceLogTail {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr int kMaxLines = 7000;
    static constexpr qsizetype kMaxLineChars = 16 * 1024;
    static constexpr int kExportLines = 1000;

    struct ReadResult {
        bool appended = false;   // lines were added: the owner notifies
        bool restarted = false;  // the file had shrunk; held lines were emptied
        QString error;           // non-empty when the read failed ("Error reading logs: " + error)
    };

    // `clock` gives the export time; the system clock when empty.
    explicit ServiceLogTail(Clock clock = {});

    // Starts following `path` from byte 0 with nothing held.
    void setFilePath(const QString& path);
    QString filePath() const { return path_; }
    bool hasFile() const { return !path_.isEmpty(); }

    // One poll: reads what was appended since the last read. A missing file, or no
    // file path yet, reads nothing (the next poll tries again).
    ReadResult readNew();

    // Adds decoded text: completes the held partial line, keeps the non-blank
    // lines (each cut to `kMaxLineChars`), trims to `kMaxLines`. Answers whether
    // any line was added.
    bool appendText(const QString& text);

    // Empties the held lines and the file (truncated, when it exists), and starts
    // reading again from byte 0. Answers the error text of a failed truncation,
    // empty on success; the held lines are emptied either way.
    QString clear();

    const QStringList& lines() const { return lines_; }
    qint64 offset() const { return offset_; }
    QString partialLine() const { return partial_; }

    // The support export of the held lines at the clock's current local time.
    QString exportText() const;
    // The same for any list of lines and time (oldest first).
    static QString exportText(const QStringList& lines, std::chrono::system_clock::time_point now);
    // Local time as "YYYY-MM-DDTHH:MM:SS.mmm", plus three digits of microseconds
    // when they are not zero.
    static QString formatExportTime(std::chrono::system_clock::time_point now);

private:
    void restart();

    Clock clock_;
    QString path_;
    qint64 offset_ = 0;
    QString partial_;
    QStringDecoder decoder_;
    QStringList lines_;
};

}  // namespace nimbara
