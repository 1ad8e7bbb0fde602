#pragma once

#include "app/backend/api/event_stream.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/event_channel.h"

#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class BinaryMessenger;

// App's client of the host's two channels: the status event channel as a
// broadcast stream of status texts, and the core method channel's calls, each
// answering its fallback on any failure (never an exception).
class TunnelStatusListener {
public:
    static inline const QString kCoreChannel = QStringLiteral("com.torvane.nimbara/core");
    static inline const QString kStatusChannel = QStringLiteral("com.torvane.nimbara/status");
    static constexpr int kMaxRetries = 10;
    static constexpr qint64 kRetryDelayMs = 300;

    // Subscribes to the status channel at once.
    explicit TunnelStatusListener(BinaryMessenger& messenger);
    TunnelStatusListener(const TunnelStatusListener&) = delete;
    TunnelStatusListener& operator=(const TunnelStatusListener&) = delete;

    // The process's instance, on the current engine's App end; made on first use, and
    // moved to the current engine (undisposed) when the one it listened on has gone.
    static TunnelStatusListener& instance();

    // Every status text, in arrival order; nothing is replayed.
    EventStream<QString>& statusStream() { return statusStream_; }
    // Closes the stream: nothing reaches anyone afterwards.
    void dispose();
    bool isDisposed() const { return disposed_; }
    // The subscription attempt in place (0 first, up to 10 retries).
    int attempt() const { return attempt_; }

    QCoro::Task<QString> getZizStatus();  // "STOPPED" on failure
    QCoro::Task<std::optional<QString>> getRuleSetDir();
    QCoro::Task<std::optional<QString>> getLogFilePath();
    QCoro::Task<bool> checkZizPermission();
    QCoro::Task<bool> requestZizPermission();
    // `base64Config`: App's form; the host gets the decoded JSON text. A text that
    // is not Base64 or not UTF-8 answers false and sends nothing.
    QCoro::Task<bool> startZiz(QString base64Config);
    QCoro::Task<bool> stopZiz();
    // Sign-out and account deletion: the host brings the tunnel down and removes every
    // copy of the engine configuration it and the system keep.
    QCoro::Task<bool> clearZizConfig();
    QCoro::Task<bool> selectOutbound(QString outboundTag);

    // Asks the host once per process; later calls answer the remembered value.
    static QCoro::Task<std::optional<QString>> getRuleSetDirCached();
    static void resetRuleSetDirMemoForTesting();

    // The Base64 configuration as the JSON text the host gets; none when it is not
    // Base64 of UTF-8.
    static std::optional<QString> decodeConfig(const QString& base64Config);

private:
    void subscribe(int attempt);
    QCoro::Task<std::optional<EncodableValue>> call(QString method, EncodableValue arguments = {});
    QCoro::Task<bool> callForBool(QString method, EncodableValue arguments = {});
    QCoro::Task<std::optional<QString>> callForText(QString method);

    QPointer<BinaryMessenger> messenger_;
    EventStream<QString> statusStream_;
    EventSubscription subscription_;
    Timer retryTimer_;
    int attempt_ = 0;
    bool disposed_ = false;
};

}  // namespace nimbara
