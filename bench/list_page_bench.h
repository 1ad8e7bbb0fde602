#pragma once

// The page benchmarks of the lists: a page with 5,000 entries against the same page
// with 10, in one run, over the in-process simulator's member: the time from making
// the page to its first frame, and the longest frame and the 99th percentile while
// its list is scrolled to the end one step at a time (targets: at most 2x the first
// frame with 10 entries; no frame over 16 ms). The page's load on its first show
// ends before scrolling starts: the simulator answers on this thread, and its work
// is the service's, not the page's. The page's own answer to that load (its rebuild,
// then the layout and paint of the frame after it) is counted as a frame.
#include "app/account/state/api_provider.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "bench/event_loop_tasks.h"
#include "platform/seams/preferences.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/simulated_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nimbara::bench {

struct PageFigures {
    double firstFrameMs = 0;
    double longestScrollFrameMs = 0;
    int frames = 0;
    std::vector<double> scrollFramesMs;  // the answers to the page's load among them
    double longestAnswerMs = 0;          // the longest of those answers
};

// Runs the loop until the holder is not busy and no request has been out for a
// while, calling `afterTurn` after each turn of it. A slot may end the turn early
// through `turn` (what it left posted is then handled by `afterTurn`).
inline void settle(const ApiProvider& holder, QEventLoop** turn = nullptr, const std::function<void()>& afterTurn = {}) {
    constexpr qint64 kQuietMs = 100;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < kQuietMs) {
        QEventLoop loop;
        if (turn) *turn = &loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        if (turn) *turn = nullptr;
        if (afterTurn) afterTurn();
        if (holder.busy() || sharedHttpClient()->unfinished() > 0) quiet.restart();
    }
}

// One list page under test.
struct ListPage {
    const char* page;     // "orders page"
    const char* entries;  // "orders"
    // Gives the member `count` entries at the simulator.
    std::function<void(sim::ServiceState&, sim::ServiceState::Account&, int)> seed;
    // Loads them into the holder.
    std::function<QCoro::Task<>(ApiProvider&)> load;
    std::function<QWidget*()> make;
    std::function<LazyScrollList*(QWidget*)> listOf;
};

inline PageFigures measurePage(ApiProvider& holder, const ListPage& subject) {
    QWidget window;
    AppTheme::apply(&window, AppTheme::light());
    ProviderScope::attach(&window, &holder);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(390, 844);
    ResponsiveMetrics::init(&window);
    PageFigures figures;
    // What the last page started is over first.
    settle(holder);
    // The page's answer to a notification of its holder: from the first slot (this
    // one, connected before the page's) to the last (connected after the first frame).
    QElapsedTimer answer;
    const QMetaObject::Connection answerStarts =
        QObject::connect(&holder, &ChangeNotifier::changed, &window, [&answer] { answer.start(); });
    QElapsedTimer clock;
    clock.start();
    QWidget* page = subject.make();
    column->addWidget(page);
    window.show();
    QCoreApplication::processEvents();
    window.grab();  // the first frame
    figures.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    // The page's own load ends before scrolling. Each answer of the page to its holder
    // meanwhile is a frame: the rebuild, then the layout and paint it left posted.
    QEventLoop* turn = nullptr;
    std::optional<double> answered;
    const QMetaObject::Connection answerEnds =
        QObject::connect(&holder, &ChangeNotifier::changed, &window, [&answer, &answered, &turn] {
            answered = double(answer.nsecsElapsed()) / 1e6;
            if (turn) turn->quit();
        });
    settle(holder, &turn, [&] {
        if (!answered) return;
        const double rebuildMs = *std::exchange(answered, std::nullopt);
        clock.restart();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.grab();
        const double frameMs = rebuildMs + double(clock.nsecsElapsed()) / 1e6;
        figures.scrollFramesMs.push_back(frameMs);
        figures.longestAnswerMs = std::max(figures.longestAnswerMs, frameMs);
        figures.longestScrollFrameMs = std::max(figures.longestScrollFrameMs, frameMs);
    });
    QObject::disconnect(answerStarts);
    QObject::disconnect(answerEnds);
    LazyScrollList* list = subject.listOf(page);
    if (!list) return figures;
    QScrollBar* bar = list->verticalScrollBar();
    const int step = 120;  // a fast wheel flick per frame
    while (bar->value() < bar->maximum()) {
        clock.restart();
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        QCoreApplication::processEvents();
        // The app's event loop deletes released rows as it returns to them; processEvents
        // alone never does, and rows piling up would be the bench's, not the page's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.grab();
        const double frameMs = double(clock.nsecsElapsed()) / 1e6;
        figures.longestScrollFrameMs = std::max(figures.longestScrollFrameMs, frameMs);
        figures.scrollFramesMs.push_back(frameMs);
        ++figures.frames;
    }
    return figures;
}

// The whole benchmark of `subject` over `rounds` rounds (the first argument, 5 by
// default); prints its two lines and answers the exit code.
inline int runListPageBench(int argc, char** argv, const ListPage& subject) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    Preferences::resetForTesting(home.path());
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    // The in-process simulator and an account holder talking to it.
    screens::SimulatedService served;
    sim::Simulator& simulator = served.simulator();
    ApiProvider& holder = served.holder();
    if (!drive(holder.login(QStringLiteral("member@nimbara.test"), QStringLiteral("password123")))) {
        std::fprintf(stderr, "the member could not sign in\n");
        return 1;
    }
    driveVoid(holder.loadProducts());
    sim::ServiceState& state = simulator.state<sim::ServiceState>();
    sim::ServiceState::Account* account = nullptr;
    for (auto& [id, entry] : state.accounts)
        if (entry.email == QLatin1String("member@nimbara.test")) account = &entry;
    if (!account) return 1;

    std::vector<PageFigures> small, large;
    for (int round = 0; round < rounds; ++round) {
        for (const int count : {10, 5000}) {
            subject.seed(state, *account, count);
            driveVoid(subject.load(holder));
            (count == 10 ? small : large).push_back(measurePage(holder, subject));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    auto firsts = [](const std::vector<PageFigures>& runs) {
        std::vector<double> out;
        for (const PageFigures& f : runs) out.push_back(f.firstFrameMs);
        return out;
    };
    auto longest = [](const std::vector<PageFigures>& runs) {
        double worst = 0;
        for (const PageFigures& f : runs) worst = std::max(worst, f.longestScrollFrameMs);
        return worst;
    };
    // The 99th percentile of every scroll frame of every round.
    auto p99 = [](const std::vector<PageFigures>& runs) {
        std::vector<double> all;
        for (const PageFigures& f : runs) all.insert(all.end(), f.scrollFramesMs.begin(), f.scrollFramesMs.end());
        if (all.empty()) return 0.0;
        std::sort(all.begin(), all.end());
        return all[std::min(all.size() - 1, all.size() * 99 / 100)];
    };
    const double first10 = median(firsts(small));
    const double first5000 = median(firsts(large));
    std::printf("%s, first frame: 10 %s %.2f ms, 5000 %s %.2f ms, ratio %.2f (target <= 2)\n", subject.page,
                subject.entries, first10, subject.entries, first5000, first5000 / first10);
    std::printf("%s, longest scroll frame: 10 %s %.2f ms over %d frames, 5000 %s %.2f ms over %d frames"
                " (target <= 16)\n",
                subject.page, subject.entries, longest(small), small.front().frames, subject.entries, longest(large),
                large.front().frames);
    auto answers = [](const std::vector<PageFigures>& runs) {
        double worst = 0;
        for (const PageFigures& f : runs) worst = std::max(worst, f.longestAnswerMs);
        return worst;
    };
    std::printf("%s, longest answer to its own load (counted as a scroll frame): 10 %s %.2f ms, 5000 %s %.2f ms\n",
                subject.page, subject.entries, answers(small), subject.entries, answers(large));
    std::printf("%s, 99th percentile scroll frame: 10 %s %.2f ms, 5000 %s %.2f ms\n", subject.page, subject.entries,
                p99(small), subject.entries, p99(large));
    std::fflush(stdout);  // before the leak check at exit, which may end the process at once
    return 0;
}

}  // namespace nimbara::bench
