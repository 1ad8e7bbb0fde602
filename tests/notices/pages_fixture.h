#pragma once

// A page of the notices subsystem under the account and settings holders, against the
// simulator: the account actions' fixture with the settings holder provided too, the
// haptics recorded, and the page's work settled on the manual clock.

#include "account/actions/actions_fixture.h"
#include "app/catalogue/app_localizations.h"
#include "support/fakes_haptics.h"

namespace nimbara::test {

class PagesFixture : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        registerPlugin<Haptics>(haptics);
        ProviderScope::attach(page.get(), settings.get());
    }
    // Every request answered and the page's work done.
    void settleWork() {
        for (int i = 0; i < 3; ++i) {
            waitForNetwork(&sim);
            drainEvents();
            time.clock.advance(0);
            settle(10);
        }
        waitForNetwork(&sim);
        drainEvents();
    }
    // The clock on by `ms`, one due timer at a time, the network answered in between.
    void passTime(qint64 ms) {
        qint64 left = ms;
        while (left > 0) {
            waitForNetwork(&sim);
            const qint64 next = time.clock.nextDueIn();
            const qint64 step = next >= 0 && next <= left ? std::max<qint64>(next, 1) : left;
            time.clock.advance(step);
            left -= step;
            drainEvents();
        }
        settleWork();
    }

    std::shared_ptr<FakeHaptics> haptics = std::make_shared<FakeHaptics>();
    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
};

}  // namespace nimbara::test
