// The once-a-second log relay from the extension, and the log paths (UiBridge, continued).
#include "host/ui_bridge.h"

#include "host/log_relay_reply.h"

#include "platform/atomicfile/atomic_file_qt.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcBridge)

namespace nimbara {

namespace {
constexpr qint64 kRelayIntervalMs = 1000;

// Cuts debug.log back to about `keep` bytes of its newest whole lines, atomically.
void capUserLog(const QString& path, qint64 cap, qint64 keep) {
    QFile f(path);
    if (f.size() <= cap || !f.open(QIODevice::ReadOnly)) return;
    f.seek(f.size() - keep);
    QByteArray tail = f.readAll();
    f.close();
    const qsizetype firstBreak = tail.indexOf('\n');
    tail = firstBreak >= 0 ? tail.mid(firstBreak + 1) : QByteArray();
    // On failure the whole log stays; the next append tries again.
    if (const QString error = writeFileAtomically(path, tail); !error.isEmpty())
        qCWarning(lcBridge).noquote() << "[UiBridge] Cannot cut the log back:" << error;
}
}  // namespace

void UiBridge::updateLogRelay(int status) {
    if (!packaging_.isSystemExtensionMode()) return;
    const bool up = status >= netext::kStatusConnecting && status <= netext::kStatusDisconnecting;
    if (up) {
        // A new provider process numbers its lines from 0: its first lines must not be
        // skipped because of the cursor of the previous one.
        if (logRelayLastStatus_ == netext::kStatusInvalid || logRelayLastStatus_ == netext::kStatusDisconnected)
            if (status == netext::kStatusConnecting) logRelayCursor_ = 0;
        if (!logRelayTimer_.isActive()) {
            QPointer<UiBridge> weak(this);
            logRelayTimer_ = Timer::periodic(kRelayIntervalMs, [weak] {
                if (weak) weak->pullProviderLog();
            });
            pullProviderLog();
        }
    } else {
        if (logRelayTimer_.isActive()) {
            logRelayTimer_.cancel();
            // The final pull; when one is still outstanding it is made right after it.
            if (logRelayBusy_)
                logRelayFinalPending_ = true;
            else
                pullProviderLog();
        }
        if (status == netext::kStatusDisconnected && logRelayLastStatus_ >= netext::kStatusConnecting)
            appendLastDisconnectError();
    }
    logRelayLastStatus_ = status;
}

void UiBridge::pullProviderLog() {
    if (logRelayBusy_ || !vpnManager_ || !vpnManager_->connection().isTunnelProviderSession()) return;
    const QByteArray request = "log:" + QByteArray::number(logRelayCursor_);
    logRelayBusy_ = true;
    QPointer<UiBridge> weak(this);
    vpnManager_->connection().sendProviderMessage(request, [weak](std::optional<QByteArray> data, std::optional<Error>) {
        if (!weak) return;
        UiBridge& self = *weak;
        self.logRelayBusy_ = false;
        const auto reply = data ? LogRelayReply::read(*data) : std::nullopt;
        if (!reply) return self.relayPullDone();
        self.logRelayCursor_ = reply->next;
        self.appendToUserLog(reply->lines);
        self.relayPullDone();
    });
}

void UiBridge::relayPullDone() {
    if (logRelayFinalPending_) {
        logRelayFinalPending_ = false;
        pullProviderLog();
    }
}

void UiBridge::stopAfterLastLines(const std::shared_ptr<Manager>& manager) {
    // The last pull leaves just ahead of the stop, in the same turn: the service passes
    // both on in that order, and the provider answers the message before it reads the
    // stop, with which a system extension ends its process at once. A pull sent after
    // the stop would race that exit. Nothing waits for the answer, so the stop still
    // leaves at once, before a host that quits now.
    if (logRelayTimer_.isActive() && manager == vpnManager_) {
        if (logRelayBusy_)
            logRelayFinalPending_ = true;  // asked for once the outstanding one is answered
        else
            pullProviderLog();
    }
    manager->connection().stopVPNTunnel();
}

void UiBridge::appendToUserLog(const std::vector<QString>& lines) {
    if (lines.empty()) return;
    const auto container = hostContainer();
    if (!container) return;
    const QString path = *container + QStringLiteral("/debug.log");
    static bool leftoversRemoved = false;
    if (!std::exchange(leftoversRemoved, true)) removeStaleTemporaryFiles(path);  // of a host killed while cutting
    capUserLog(path, kUserLogCap, kUserLogKeep);
    QByteArray bytes;
    for (const QString& l : lines) {
        bytes += l.toUtf8();
        bytes += '\n';
    }
    // O_APPEND: each write lands at the end, also beside another writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Whole lines or nothing: a write cut short (a full disk) is taken back, so the file
    // never ends in a fragment that the next line would run on from.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    qsizetype done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    static bool failing = false;  // one line per episode, not one a second
    if (done < bytes.size()) {
        if (!std::exchange(failing, true))
            qCWarning(lcBridge).noquote() << "[UiBridge] Cannot append to the log: " + QString::fromLocal8Bit(std::strerror(failure));
        if (done > 0 && sized && ::ftruncate(fd, before.st_size) != 0)
            qCWarning(lcBridge).noquote() << "[UiBridge] Cannot take back a partial log line";
    } else {
        failing = false;
    }
    ::close(fd);
}

void UiBridge::appendLastDisconnectError() {
    if (!vpnManager_ || !vpnManager_->connection().isTunnelProviderSession()) return;
    QPointer<UiBridge> weak(this);
    vpnManager_->connection().fetchLastDisconnectError([weak](std::optional<Error> error) {
        if (!error || !weak) return;
        // The service no longer knows the extension (removed, moved, its record lost).
        if (error->domain == netext::kConnectionErrorDomain && error->code == netext::kConnectionProviderNotFound)
            weak->forgetActivation();
        const QString time = QDateTime::fromMSecsSinceEpoch(TimeSource::instance().wallMs()).toString(QStringLiteral("HH:mm:ss.zzz"));
        weak->appendToUserLog({QStringLiteral("[") + time + QStringLiteral("] [E] Tunnel stopped: ") +
                               QString::fromStdString(error->message)});
    });
}

}  // namespace nimbara
