/*
 * Turns the inputs into the beginning and end of a start attempt. watch() has to be called when
 * they change; only a change of the answer arms or cancels the timer. hintClosed() must follow a
 * closed hint, as the shared open flag holds back later ones.
 */
#include "app/connection/home/slow_connect_watch.h"

namespace nimbara {

bool& SlowConnectWatch::hintOpen() {
    static bool open = false;
    return open;
}

bool SlowConnectWatch::isStartInProgress(const QString& status, bool providerBusy, bool preparingStart) {
    if (status == QLatin1String("STARTED") || status == QLatin1String("STOPPING")) return false;
    if (preparingStart) return true;
    if (status == QLatin1String("STARTING")) return true;
    if (!providerBusy) return false;
    return status == QLatin1String("STOPPED") || status == QLatin1String("INVALID");
}

bool SlowConnectWatch::isStartInProgress() const {
    return isStartInProgress(in_.status(), in_.providerBusy(), in_.preparingStart());
}

void SlowConnectWatch::watch() {
    if (disposed_) return;
    const bool now = isStartInProgress();
    if (now == last_) return;
    last_ = now;
    if (!now) {
        timer_.cancel();
        hintShown_ = false;
        if (in_.dismissHint) in_.dismissHint();
        return;
    }
    if (!hintShown_) arm(kSlowMs);
}

void SlowConnectWatch::arm(qint64 ms) {
    timer_.cancel();
    timer_ = Timer::singleShot(ms, [this] { onTimer(); });
}

void SlowConnectWatch::onTimer() {
    timer_.cancel();
    if (disposed_ || !isStartInProgress() || hintOpen()) return;
    if (!in_.foreground()) {
        // If the window returns 7.3 s into the start, the looks at 5, 6 and 7 s re-arm and the one
        // at 8 s shows the hint.
        arm(kRecheckMs);
        return;
    }
    hintShown_ = true;
    hintOpen() = true;
    if (!in_.showHint()) {
        hintShown_ = false;
        hintOpen() = false;
        arm(kRecheckMs);
    }
}

}  // namespace nimbara
