#pragma once

#include "platform/netext/netext_protocol.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

class QTimer;

namespace nimbara::netext {

// One framed connection on the Qt event loop: a non-blocking AF_UNIX stream socket,
// read and written through socket notifiers. A malformed or oversized frame closes it
// with a log line naming `label`, and so does a peer that leaves more than
// kMaxPendingOutputBytes of our messages unread.
class FrameConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `fd` (made non-blocking here).
    FrameConnection(int fd, QString label, QObject* parent = nullptr);
    ~FrameConnection() override;

    // Connects to the socket at `path` and checks that the other end runs as our uid.
    // nullptr with errno-like reason in `why` when it fails.
    static std::unique_ptr<FrameConnection> connectTo(const std::string& path, QString* why, int* errnum = nullptr);

    // Queues one message; false when the connection is closed or the message too big.
    bool send(const nlohmann::ordered_json& message);
    // The size limit of the frames still to come.
    void setMaxFrameBytes(std::uint32_t maxFrameBytes) { reader_.setMaxFrameBytes(maxFrameBytes); }
    // How much of our output may wait unread before the connection closes.
    void setMaxPendingOutputBytes(std::size_t bytes) { maxPendingOutputBytes_ = bytes; }
    // A connection whose unfinished frames take the shared budget past its limit is
    // closed; so is one whose frame is not whole `ms` after its first bytes came.
    void setReadBudget(std::shared_ptr<ReadBudget> budget) { budget_ = std::move(budget); }
    void setFrameTimeLimitMs(int ms);
    void close(const QString& reason = {});
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const QString& label() const { return label_; }
    void setLabel(QString label) { label_ = std::move(label); }
    qsizetype pendingWriteBytes() const { return qsizetype(out_.size() - outOffset_); }

signals:
    void received(const nlohmann::ordered_json& message);
    // Emitted once, after the socket was closed (by either side, or for a bad frame).
    void closed(const QString& reason);

private:
    void onReadable();
    void onWritable();
    void flush();
    // Charges the budget with what the reader holds now; false when it is over.
    bool chargeBudget();
    void releaseBudget();

    int fd_ = -1;
    QString label_;
    FrameReader reader_;
    std::string out_;
    std::size_t outOffset_ = 0;
    std::size_t maxPendingOutputBytes_ = kMaxPendingOutputBytes;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::shared_ptr<ReadBudget> budget_;
    std::size_t charged_ = 0;
    int frameTimeLimitMs_ = 0;
    std::unique_ptr<QTimer> frameDeadline_;
};

}  // namespace nimbara::netext
