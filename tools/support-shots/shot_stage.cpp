/*
 * Drives Qt's event loop and a manual clock together until a page stands still. run() starts a
 * task and waitFor() pumps events until it finishes, moving the clock over short pauses. show()
 * adds a page to the window's layout and ends with settle(), which steps the clock once requests
 * are answered.
 */
#include "tools/support-shots/shot_stage.h"

#include "app/backend/transport/instrumented_http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>

namespace nimbara::shots {

bool ShotStage::waitFor(const std::function<bool()>& done) {
    QElapsedTimer spent;
    spent.start();
    QEventLoop loop;
    while (!done() && spent.elapsed() < 10'000) {
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 15);
        const qint64 next = clock_.nextDueIn();
        // Jumps only when no request is pending beyond the held ones and the next due moment is
        // within a second: 300 ms is skipped over, 5,000 ms is not.
        if (!done() && next >= 0 && next <= 1'000 && sharedHttpClient()->inFlight() <= sim_.heldRequests())
            clock_.advance(next);
    }
    return done();
}

void ShotStage::run(QCoro::Task<> task) {
    bool finished = false;
    [](QCoro::Task<> t, bool* flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), &finished);
    waitFor([&] { return finished; });
}

void ShotStage::settle(qint64 ms) {
    for (qint64 passed = 0; passed < ms; passed += 100) {
        waitFor([this] { return sharedHttpClient()->inFlight() <= sim_.heldRequests(); });
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        clock_.advance(100);
    }
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

void ShotStage::show(QWidget* page) {
    window_->layout()->addWidget(page);
    settle();
}

}  // namespace nimbara::shots
