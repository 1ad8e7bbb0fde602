// The orders page with 5,000 orders against the same page with 10, in one run, over
// the in-process simulator's member: the time from making the page to its first
// frame, and the longest frame while it is scrolled to the end one step at a time
// (targets: at most 2x the first frame with 10 orders; no frame over 16 ms).
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shell/ui/views/lazy_scroll_list.h"
#include "app/shop/orders/orders_screen.h"
#include "bench/event_loop_tasks.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/preferences.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/sim_endpoint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nimbara;

namespace {

using bench::drive;
using bench::driveVoid;

// One page's figures. The scroll fields stay at zero when the page has no list or its list has
// nothing to scroll.
struct Figures {
    double firstFrameMs = 0;
    double longestScrollFrameMs = 0;
    int frames = 0;
};

// Measures one orders page in a window of its own, first its arrival, then a full scroll. The
// orders must already be in the holder. The window is on the stack and owns the layout and the
// page, so both are destroyed on return.
Figures measure(ApiProvider& holder) {
    QWidget window;
    AppTheme::apply(&window, AppTheme::light());
    ProviderScope::attach(&window, &holder);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(390, 844);
    ResponsiveMetrics::init(&window);
    Figures figures;
    QElapsedTimer clock;
    // The window's own setup is left out of the reading; making the page, layout, show and the
    // first paint are in it.
    clock.start();
    auto* page = new OrdersScreen;
    column->addWidget(page);
    window.show();
    QCoreApplication::processEvents();
    // grab() renders at once into a pixmap, so the painting is done before the clock is read.
    window.grab();  // the first frame
    figures.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    LazyScrollList* list = page->list();
    if (!list) return figures;
    QScrollBar* bar = list->verticalScrollBar();
    const int step = 120;  // a fast wheel flick per frame
    // The maximum is read again on each turn, so the loop follows a range that changes during
    // scrolling. The last step is cut to fit: with a maximum of 300 the bar goes to 120, 240 and
    // 300, three frames.
    while (bar->value() < bar->maximum()) {
        clock.restart();
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        QCoreApplication::processEvents();
        window.grab();
        figures.longestScrollFrameMs = std::max(figures.longestScrollFrameMs, double(clock.nsecsElapsed()) / 1e6);
        ++figures.frames;
    }
    return figures;
}

// Replaces the account's orders at the simulator with `count` new ones; other accounts' orders are
// kept. The holder sees them only after its next load.
void seed(sim::ServiceState& state, qint64 account, int count) {
    const char* statuses[] = {"completed", "pending", "cancelled", "refunded"};
    // erase() returns the next valid iterator, so the loop steps forward itself only past the
    // orders it keeps.
    for (auto it = state.orders.begin(); it != state.orders.end();)
        it = it->second.accountId == account ? state.orders.erase(it) : std::next(it);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        sim::ServiceState::Order order;
        // The remainders mix the rows: order 7 gets product 3, amount 2 and the status "refunded".
        order.id = 100'000 + i;
        order.accountId = account;
        order.productId = QString::number(1 + i % 5);
        order.productName = QStringLiteral("Monthly");
        order.price = 999;
        order.amount = 1 + i % 3;
        order.status = QString::fromLatin1(statuses[i % 4]);
        // Ten minutes apart, the first order being the newest; the last of 5,000 lies almost 35
        // days back.
        order.createdAt = now.addSecs(-qint64(i) * 600);
        order.updatedAt = order.createdAt;
        state.orders[order.id] = order;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is made, because Qt picks its platform plugin in that
    // constructor.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    Preferences::resetForTesting(home.path());
    AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
    sim::Simulator simulator;
    simulator.start();
    // The CA file is set before the shared client is reset, and both come before the first
    // request, the login below.
    BuildSettings::current().extraCaFile = simulator.caFile();
    resetSharedHttpClient();
    // Each of these three is built on the one before, and they are destroyed in reverse order,
    // ahead of the simulator.
    ApiClient client;
    client.setEndpointSource(std::make_shared<screens::SimEndpoint>(simulator.apiBaseUrl()));
    client.applyRoomId();
    ApiService service(client);
    ApiProvider holder(service);
    if (!drive(holder.login(QStringLiteral("member@nimbara.test"), QStringLiteral("password123")))) {
        std::fprintf(stderr, "the member could not sign in\n");
        return 1;
    }
    driveVoid(holder.loadProducts());
    sim::ServiceState& state = simulator.state<sim::ServiceState>();
    qint64 account = 0;
    for (const auto& [id, entry] : state.accounts)
        if (entry.email == QLatin1String("member@nimbara.test")) account = id;

    constexpr int kRounds = 5;
    std::vector<Figures> small, large;
    // Both sizes are measured in each round, so a slow spell of the machine tends to touch both.
    for (int round = 0; round < kRounds; ++round) {
        for (const int count : {10, 5000}) {
            seed(state, account, count);
            driveVoid(holder.loadOrders());
            (count == 10 ? small : large).push_back(measure(holder));
            // Runs the deletions this page left posted, so that the next measurement does not pay
            // for them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Takes the middle of the sorted copy, index 2 of five rounds; the list must not be empty.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    auto firsts = [](const std::vector<Figures>& runs) {
        std::vector<double> out;
        for (const Figures& f : runs) out.push_back(f.firstFrameMs);
        return out;
    };
    // The worst frame of all rounds, not a median: a single slow frame sets the figure.
    auto longest = [](const std::vector<Figures>& runs) {
        double worst = 0;
        for (const Figures& f : runs) worst = std::max(worst, f.longestScrollFrameMs);
        return worst;
    };
    const double first10 = median(firsts(small));
    const double first5000 = median(firsts(large));
    std::printf("orders page, first frame: 10 orders %.2f ms, 5000 orders %.2f ms, ratio %.2f (target <= 2)\n", first10,
                first5000, first5000 / first10);
    // The times span all rounds, while the frame counts are those of the first round.
    std::printf("orders page, longest scroll frame: 10 orders %.2f ms over %d frames, 5000 orders %.2f ms over %d frames"
                " (target <= 16)\n",
                longest(small), small.front().frames, longest(large), large.front().frames);
    // The targets are only printed: a missed one does not change the exit code.
    return 0;
}
