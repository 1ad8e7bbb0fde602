/*
 * Carries JSON messages as frames over a local stream socket without blocking the event loop.
 * Outgoing frames are appended to one buffer that flush() writes as far as the kernel accepts,
 * with the write notifier resuming the rest. Incoming bytes go through the frame reader, and each
 * whole message is emitted before the limits on unfinished frames are checked. Every failure after
 * construction ends in close(), which may run inside a notifier's signal and therefore defers both
 * the deletion of the notifiers and the closed signal.
 */
#include "platform/netext/client/frame_connection.h"

#include "platform/netext/peer_credentials.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcFrames, "nimbara.netext")

namespace nimbara::netext {

FrameConnection::FrameConnection(int fd, QString label, QObject* parent)
    : QObject(parent), fd_(fd), label_(std::move(label)) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    // A socket is writable nearly all the time, so this notifier would fire without pause. flush()
    // enables it only while output is left over.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { onWritable(); });
}

FrameConnection::~FrameConnection() {
    releaseBudget();
    // The notifiers go before the descriptor they watch is closed.
    readNotifier_.reset();
    writeNotifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FrameConnection> FrameConnection::connectTo(const std::string& path, QString* why, int* errnum) {
    auto fail = [&](int e, const QString& text) -> std::unique_ptr<FrameConnection> {
        if (errnum) *errnum = e;
        if (why) *why = text;
        return nullptr;
    };
    sockaddr_un addr{};
    // Equal length is refused too, because the terminating NUL needs a byte: with Linux's 108-byte
    // sun_path, the longest path accepted has 107 characters.
    if (path.size() >= sizeof addr.sun_path) return fail(ENAMETOOLONG, QStringLiteral("socket path too long"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno, QString::fromLocal8Bit(std::strerror(errno)));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, since ::close may overwrite errno.
        const int e = errno;
        ::close(fd);
        return fail(e, QString::fromLocal8Bit(std::strerror(e)));
    }
    // Checked before any message is exchanged, so nothing is sent to a service of another user.
    if (!peerAllowed(peerUid(fd), ::getuid())) {
        ::close(fd);
        return fail(EPERM, QStringLiteral("the service runs as another user"));
    }
    return std::make_unique<FrameConnection>(fd, QString::fromStdString(path));
}

bool FrameConnection::send(const nlohmann::ordered_json& message) {
    if (fd_ < 0) return false;
    const std::string frame = encodeFrame(message);
    if (frame.empty()) return false;
    if (outOffset_ > 0 && outOffset_ == out_.size()) {
        out_.clear();
        outOffset_ = 0;
    }
    // Only bytes not yet written count. With a limit of 1,048,576, 1,000,000 bytes waiting and a
    // frame of 60,000, the sum of 1,060,000 closes the connection.
    if (out_.size() - outOffset_ + frame.size() > maxPendingOutputBytes_) {
        // A peer that does not read would make us hold its answers without end.
        qCWarning(lcFrames).noquote() << "closing connection" << label_ << ": more than"
                                      << maxPendingOutputBytes_ / (1024 * 1024) << "MiB of its messages are unread";
        close(QStringLiteral("output not read"));
        return false;
    }
    out_ += frame;
    // Tries to write at once. The result true means that the frame was accepted for sending, not
    // that the peer has it; a write error is reported through closed.
    flush();
    return true;
}

void FrameConnection::flush() {
    while (fd_ >= 0 && outOffset_ < out_.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that could end the process. A short write just moves outOffset_ on.
        const ssize_t n = ::send(fd_, out_.data() + outOffset_, out_.size() - outOffset_, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writeNotifier_->setEnabled(true);
                return;
            }
            close(QStringLiteral("write failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        outOffset_ += std::size_t(n);
    }
    // After close() the notifiers are null, so they may be touched only while the descriptor is
    // open.
    if (fd_ >= 0) {
        writeNotifier_->setEnabled(false);
        out_.clear();
        outOffset_ = 0;
    }
}

void FrameConnection::onWritable() { flush(); }

void FrameConnection::setFrameTimeLimitMs(int ms) {
    frameTimeLimitMs_ = ms;
    // Zero or less removes the limit. Otherwise the timer is only prepared here; onReadable()
    // starts it once part of a frame has arrived.
    if (ms <= 0) return frameDeadline_.reset();
    if (!frameDeadline_) {
        frameDeadline_ = std::make_unique<QTimer>();
        frameDeadline_->setSingleShot(true);
        connect(frameDeadline_.get(), &QTimer::timeout, this, [this] {
            qCWarning(lcFrames).noquote() << "closing connection" << label_ << ": a frame not whole within"
                                          << frameTimeLimitMs_ << "ms";
            close(QStringLiteral("frame too slow"));
        });
    }
}

bool FrameConnection::chargeBudget() {
    if (!budget_) return true;
    const std::size_t now = reader_.buffered();
    // Replaces this connection's earlier share instead of adding to it: with 5000 used, 1000 of it
    // ours, and 3000 buffered now, the total becomes 7000.
    budget_->used = budget_->used - charged_ + now;
    charged_ = now;
    return budget_->used <= budget_->limit;
}

void FrameConnection::releaseBudget() {
    if (!budget_) return;
    budget_->used -= charged_;
    // Zeroed so that the destructor, running after close(), does not give the same bytes back
    // twice.
    charged_ = 0;
}

void FrameConnection::onReadable() {
    QPointer<FrameConnection> self(this);
    char buf[64 * 1024];
    for (;;) {
        if (fd_ < 0) return;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            close(QStringLiteral("read failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        if (n == 0) {
            close(QStringLiteral("closed by peer"));
            return;
        }
        reader_.feed(buf, std::size_t(n));
        bool took = false;
        while (auto message = reader_.next()) {
            took = true;
            emit received(*message);
            // A receiver may delete or close this connection. self is tested first, because fd_
            // can't be read once the object is gone.
            if (!self || fd_ < 0) return;
        }
        if (reader_.failed()) {
            qCWarning(lcFrames).noquote() << "closing connection" << label_ << "after a malformed frame:"
                                          << QString::fromStdString(reader_.error());
            close(QStringLiteral("malformed frame"));
            return;
        }
        // Charged after the whole frames were taken out, so only the unfinished remainder counts.
        if (!chargeBudget()) {
            qCWarning(lcFrames).noquote() << "closing connection" << label_ << ": unfinished frames of all connections"
                                          << "take more than" << budget_->limit << "bytes";
            close(QStringLiteral("read budget exceeded"));
            return;
        }
        // Each frame gets its own time once its first bytes are in.
        if (frameDeadline_) {
            // took means a frame ended in this read, so the remaining bytes start a new one and
            // the clock starts afresh. Otherwise a running timer is left alone, and bytes
            // trickling in do not extend the deadline.
            if (reader_.buffered() == 0)
                frameDeadline_->stop();
            else if (took || !frameDeadline_->isActive())
                frameDeadline_->start(frameTimeLimitMs_);
        }
    }
}

void FrameConnection::close(const QString& reason) {
    if (fd_ < 0) return;
    releaseBudget();
    if (frameDeadline_) frameDeadline_->stop();
    // The notifiers may be the ones whose signal runs now: let them go later.
    readNotifier_->setEnabled(false);
    // Both are disabled before ::close, as the descriptor number can be reused while they still
    // wait for deletion.
    writeNotifier_->setEnabled(false);
    readNotifier_.release()->deleteLater();
    writeNotifier_.release()->deleteLater();
    ::close(fd_);
    // From here isOpen() is false and another close() returns at once, which keeps closed to a
    // single emission.
    fd_ = -1;
    // Queued, so nobody is called back from inside send() or close().
    QMetaObject::invokeMethod(
        this, [this, reason] { emit closed(reason); }, Qt::QueuedConnection);
}

}  // namespace nimbara::netext
