/*
 * Reports the starting value at once, then each step down to 0; the tick after that cancels the
 * timer.
 */
#include "app/account/screens/common/resend_countdown.h"

namespace nimbara {

void ResendCountdown::start(int seconds) {
    remaining_ = seconds;
    timer_ = Timer::periodic(1'000, [this] {
        if (remaining_ <= 0) {
            timer_.cancel();
            return;
        }
        --remaining_;
        onTick_();
    });
    onTick_();
}

}  // namespace nimbara
