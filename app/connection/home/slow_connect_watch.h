#pragma once

#include "platform/seams/time_source.h"

#include <QString>

#include <functional>

namespace nimbara {

// Watches a start for slowness: 5 s into a start that is still in progress it
// asks for the hint, once per attempt; in the background it looks again every
// second, so the hint shows soon after the window comes back.
class SlowConnectWatch {
public:
    static constexpr qint64 kSlowMs = 5'000;
    static constexpr qint64 kRecheckMs = 1'000;

    struct Inputs {
        std::function<QString()> status;
        std::function<bool()> providerBusy;
        std::function<bool()> preparingStart;
        std::function<bool()> foreground;
        // Shows the hint; false when it cannot be shown now (no context or catalogue).
        std::function<bool()> showHint;
        std::function<void()> dismissHint;
    };

    explicit SlowConnectWatch(Inputs inputs) : in_(std::move(inputs)) {}

    static bool isStartInProgress(const QString& status, bool providerBusy, bool preparingStart);
    bool isStartInProgress() const;

    void watch();
    void hintClosed() { hintOpen() = false; }
    bool hintShown() const { return hintShown_; }
    bool timerActive() const { return timer_.isActive(); }
    void dispose() { disposed_ = true; timer_.cancel(); }

    // At most one hint in the whole application.
    static bool& hintOpen();

private:
    void onTimer();
    void arm(qint64 ms);

    Inputs in_;
    Timer timer_;
    bool hintShown_ = false;
    bool last_ = false;
    bool disposed_ = false;
};

}  // namespace nimbara
