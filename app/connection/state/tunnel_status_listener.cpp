/*
 * Turns the host's status channel into a stream of status texts and wraps the calls on its core
 * channel. Status events go from the subscription through a filter into the stream, while a
 * subscription that finds no handler yet is retried on a timer. The method calls go through one
 * helper, and two thin wrappers turn a failure into false or none. The process-wide instance can
 * be moved to a new engine, which also lifts an earlier dispose.
 */
#include "app/connection/state/tunnel_status_listener.h"

#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QStringDecoder>

#include <stdexcept>

namespace nimbara {

namespace {

// `done` is separate from `value` because none is a valid remembered answer: it tells "asked, got
// nothing" from "not asked yet".
struct RuleSetDirMemo {
    bool done = false;
    std::optional<QString> value;
};

RuleSetDirMemo& ruleSetDirMemo() {
    static RuleSetDirMemo memo;
    return memo;
}

}  // namespace

TunnelStatusListener::TunnelStatusListener(BinaryMessenger& messenger) : messenger_(&messenger) { subscribe(0); }

// Without an engine the first call throws, and since a static whose initializer throws stays
// uninitialized, a later call tries again. `messenger_` is a QPointer, so it reads null once the
// old engine's messenger is destroyed.
TunnelStatusListener& TunnelStatusListener::instance() {
    static TunnelStatusListener* const listener = [] {
        Engine* engine = Engine::current();
        if (!engine) throw std::logic_error("TunnelStatusListener: no engine");
        return new TunnelStatusListener(engine->appMessenger());  // lives for the process
    }();
    // The engine it listened on has gone, and with it the App that may have disposed
    // of it: it serves the current engine's App afresh, keeping its stream for
    // whoever holds it.
    if (!listener->messenger_) {
        if (Engine* engine = Engine::current()) {
            // A retry still pending from the old engine would otherwise subscribe a second time.
            // `disposed_` must be false before subscribe(), which returns early when it is set.
            listener->retryTimer_.cancel();
            listener->subscription_.cancel();
            listener->messenger_ = &engine->appMessenger();
            listener->disposed_ = false;
            listener->subscribe(0);
        }
    }
    return *listener;
}

void TunnelStatusListener::subscribe(int attempt) {
    attempt_ = attempt;
    if (!messenger_ || disposed_) return;
    const EventChannel channel(*messenger_, kStatusChannel);
    subscription_ = channel.listen(
        [this](const EncodableValue& event) {
            // Events that are not a map, or whose "type" is not "status", are dropped without a
            // word, as is a "status" event whose data is not text.
            if (disposed_ || !event.asMap()) return;
            if (event.at(QStringLiteral("type")).asString() != std::optional<QString>(QStringLiteral("status"))) return;
            if (const auto status = event.at(QStringLiteral("data")).asString()) statusStream_.publish(*status);
        },
        [this, attempt](const ChannelError& error) {
            // The host may still be setting its channels up: retry a few times.
            if (!error.isMissingHandler() || attempt >= kMaxRetries || disposed_) return;
            // Attempts 0 to 9 each schedule a successor and attempt 10 does not, so a missing
            // handler is given up on after 11 tries with 10 pauses of 300 ms, about 3 seconds.
            subscription_.cancel();
            retryTimer_ = Timer::singleShot(kRetryDelayMs, [this, attempt] { subscribe(attempt + 1); });
        });
}

// The flag makes the event callback drop what still arrives. Method calls look only at
// `messenger_`, so they keep working after this.
void TunnelStatusListener::dispose() {
    disposed_ = true;
    retryTimer_.cancel();
}

// None means no messenger or an unsuccessful result. Exceptions pass through to callForBool and
// callForText, which catch them. Arguments are taken by value so that they live in the coroutine
// while it is suspended.
QCoro::Task<std::optional<EncodableValue>> TunnelStatusListener::call(QString method, EncodableValue arguments) {
    if (!messenger_) co_return std::nullopt;
    const MethodChannel core(*messenger_, kCoreChannel);
    const MethodResult result = co_await core.invokeMethod(method, std::move(arguments));
    if (!result.isSuccess()) co_return std::nullopt;
    co_return result.value();
}

QCoro::Task<bool> TunnelStatusListener::callForBool(QString method, EncodableValue arguments) {
    try {
        const auto answer = co_await call(std::move(method), std::move(arguments));
        // A successful answer that is not a bool also counts as false.
        co_return answer && answer->asBool().value_or(false);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> TunnelStatusListener::callForText(QString method) {
    try {
        const auto answer = co_await call(std::move(method));
        if (!answer) co_return std::nullopt;
        co_return answer->asString();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> TunnelStatusListener::getZizStatus() {
    const std::optional<QString> status = co_await callForText(QStringLiteral("getZizStatus"));
    co_return status.value_or(QStringLiteral("STOPPED"));
}

QCoro::Task<std::optional<QString>> TunnelStatusListener::getRuleSetDir() {
    return callForText(QStringLiteral("getRuleSetDir"));
}

QCoro::Task<std::optional<QString>> TunnelStatusListener::getLogFilePath() {
    return callForText(QStringLiteral("getLogFilePath"));
}

QCoro::Task<bool> TunnelStatusListener::checkZizPermission() { return callForBool(QStringLiteral("checkZizPermission")); }

QCoro::Task<bool> TunnelStatusListener::requestZizPermission() {
    return callForBool(QStringLiteral("requestZizPermission"));
}

std::optional<QString> TunnelStatusListener::decodeConfig(const QString& base64Config) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64Config.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, so it is refused separately.
    if (!decoded || base64Config.isEmpty()) return std::nullopt;
    // Stateless makes a character cut off at the end an error instead of waiting for more bytes.
    // For example "e30=" gives "{}", while "/w==" gives the single byte 0xFF and so none.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*decoded);
    // decode() converts only when its result is stored in the QString, so the error flag is
    // meaningful only after that line.
    if (utf8.hasError()) return std::nullopt;
    return text;
}

QCoro::Task<bool> TunnelStatusListener::startZiz(QString base64Config) {
    const std::optional<QString> config = decodeConfig(base64Config);
    if (!config) co_return false;
    EncodableMap arguments;
    arguments.set(QStringLiteral("config"), *config);
    const QString method = QStringLiteral("startZiz");
    co_return co_await callForBool(method, std::move(arguments));
}

QCoro::Task<bool> TunnelStatusListener::stopZiz() { return callForBool(QStringLiteral("stopZiz")); }

QCoro::Task<bool> TunnelStatusListener::clearZizConfig() { return callForBool(QStringLiteral("clearZizConfig")); }

QCoro::Task<bool> TunnelStatusListener::selectOutbound(QString outboundTag) {
    EncodableMap arguments;
    // The group is fixed; the caller chooses only the member within it, and the tag is passed on
    // unchecked.
    arguments.set(QStringLiteral("groupTag"), QStringLiteral("DomesticSplit"));
    arguments.set(QStringLiteral("outboundTag"), outboundTag);
    return callForBool(QStringLiteral("selectOutbound"), std::move(arguments));
}

QCoro::Task<std::optional<QString>> TunnelStatusListener::getRuleSetDirCached() {
    // A copy: QCoro moves from an lvalue given to co_return.
    if (ruleSetDirMemo().done) co_return std::optional<QString>(ruleSetDirMemo().value);
    std::optional<QString> answer;
    try {
        // No instance (no engine yet) is a failure like any other: none, remembered.
        auto ask = instance().getRuleSetDir();
        answer = co_await std::move(ask);
    } catch (...) {
        answer.reset();
    }
    ruleSetDirMemo().value = answer;
    ruleSetDirMemo().done = true;
    co_return answer;
}

void TunnelStatusListener::resetRuleSetDirMemoForTesting() { ruleSetDirMemo() = RuleSetDirMemo{}; }

}  // namespace nimbara
