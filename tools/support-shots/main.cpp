// nimbara-support-shots DIR [--locale TAG]: one PNG per state of the notices page,
// the support page and the legal dialogs, per theme and design size, named
// STATE-TAG-THEME-WxH.png. A member signed in to an in-process simulator on 127.0.0.1;
// preferences in a temporary directory; the manual clock (the pages' animations and
// the support page's refresh run on it).
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/preferences.h"
#include "tools/support-shots/shot_stage.h"
#include "tools/support/sim_endpoint.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

using namespace nimbara;
using namespace nimbara::shots;

namespace {

// Signs in once and then takes a picture for each combination of state, theme and size, so one
// state gives 2 x 3 = 6 files. Simulator, clock, client, holder and settings are shared by the
// whole run, while the window is made anew for each picture. Because of that sharing, every round
// ends by releasing held answers and dismissing sheets before its window goes.
const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: nimbara-support-shots DIR [--locale TAG] [--only STATE]\n");
        return 2;
    }
    const QString dir = args.at(1);
    const int at = args.indexOf(QStringLiteral("--locale"));
    // An option counts only with a value after it: in "DIR --locale de" the option is at index 2
    // of 4 arguments and gives "de", while a closing "--locale" falls back to "en".
    const QString tag = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("en");
    const int onlyAt = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt > 0 && onlyAt + 1 < args.size() ? args.at(onlyAt + 1) : QString();
    AppLocalizations::setCurrent(LocaleId::fromTag(tag));
    QApplication::setLayoutDirection(QLocale(tag).textDirection());
    // Takes the name from the current catalogue, so it has to follow setCurrent.
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    QDir().mkpath(dir);

    // Declared before the objects that use the preferences, so it is destroyed after them; the
    // directory is removed with it. The preferences are pointed here before the settings provider
    // is made.
    QTemporaryDir home;
    Preferences::resetForTesting(home.filePath(QStringLiteral("prefs")));
    ScopedManualClock clock;

    sim::Simulator sim;
    sim.start();
    // The simulator is started before its CA file and address are asked for, and the CA file is in
    // place before the shared HTTP client is reset.
    BuildSettings::current().extraCaFile = sim.caFile();
    resetSharedHttpClient();
    ApiClient client;
    client.setEndpointSource(std::make_shared<tools::SimEndpoint>(sim.apiBaseUrl()));
    client.applyRoomId();
    ApiService service(client);
    SettingsProvider settings;
    ApiProvider holder(service);
    holder.attachSettings(&settings);
    // The stage is built on the locals above it. They are destroyed in reverse order, so it goes
    // before any of them.
    ShotStage stage(sim, holder, settings, clock.clock);
    // The settings are ready before the sign-in and before any state uses them.
    stage.run(settings.ready());
    if (!stage.run(holder.login(QStringLiteral("member@nimbara.test"), QStringLiteral("password123")))) {
        std::fprintf(stderr, "could not sign in\n");
        return 1;
    }

    std::vector<ShotState> states = noticesStates();
    // The legal states go last: one of them clears the settings, and no other state comes after
    // it.
    for (auto more : {supportStates(), legalStates()}) states.insert(states.end(), more.begin(), more.end());

    int written = 0;
    for (const ShotState& state : states) {
        if (!only.isEmpty() && state.name != only) continue;
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            for (QSize size : kSizes) {
                // Theme and metrics hold for the whole process, so they are set again for each
                // picture, before the window and the state's widgets are built.
                AppTheme::setCurrent(*theme);
                ResponsiveMetrics::init(size.width(), size.height());
                // Lives for one round only and takes its child widgets with it; the holder and the
                // settings attached to it live longer.
                QWidget window;
                AppTheme::apply(&window, *theme);
                window.setAutoFillBackground(true);
                ProviderScope::attach(&window, &holder);
                ProviderScope::attach(&window, &settings);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                window.resize(size);
                window.show();
                // The pointer away from the page: no hover marks in the picture.
                QCursor::setPos(window.mapToGlobal(QPoint(size.width() + 100, size.height() + 100)));
                // Comes before enter, since the state puts its page into the window the stage has
                // been given.
                stage.setWindow(&window);
                state.enter(stage);
                stage.settle();
                // For example, DIR "out" and the state "legal-terms" give
                // out/legal-terms-en-dark-390x844.png.
                const QString file = QStringLiteral("%1/%2-%3-%4-%5x%6.png")
                                         .arg(dir, state.name, tag,
                                              theme->isDark() ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                // A picture that cannot be saved is reported and left out of the count, and the
                // run goes on.
                if (window.grab().save(file))
                    ++written;
                else
                    std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                // Nothing of this state reaches the next: held answers go, dialogs close.
                sim.release();
                // Sheets are dismissed from the top down, each with time to close before the next
                // is looked up. If the same sheet is still on top afterwards, the loop gives up,
                // as it would otherwise never end.
                while (ModalSheet* sheet = ModalSheet::top(&window)) {
                    sheet->dismiss();
                    stage.settle(400);
                    if (ModalSheet::top(&window) == sheet) break;
                }
                stage.settle(200);
            }
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(dir));
    // One written picture is enough for success; an --only name that matches no state writes none
    // and ends with 1.
    return written > 0 ? 0 : 1;
}
