// nimbara-account-shots DIR [--locale TAG]: writes one PNG per account page state,
// theme and design size, named PAGE-TAG-THEME-WxH.png. Most pages sit under a holder
// without an endpoint (no request leaves); the code steps and the rating sheet are
// reached for real through a second holder talking to a simulator on 127.0.0.1.
#include "app/account/screens/details/account_screen.h"
#include "app/account/screens/devices/devices_screen.h"
#include "app/account/screens/login/login_screen.h"
#include "app/account/screens/profile/profile_screen.h"
#include "app/account/screens/registration/register_screen.h"
#include "app/notices/rating/rating_card.h"
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/backend/transport/endpoint_source.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"
#include "platform/seams/build_settings.h"
#include "simulator/simulator.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/input/code_input.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "platform/seams/time_source.h"
#include "tools/support/sim_endpoint.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QEventLoop>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace nimbara;

namespace {

// Builds every account page state twice per size, once in each theme, in a fresh window, brings it
// to rest and saves a grab of it. main() sets up two holders, one offline and one talking to a
// local simulator, and publishes them through the globals below before the state table is walked.
// For each picture the state's build makes the screen, settle() lets it come to rest, an optional
// afterShown step drives it further, and finishEntrances() ends its animations just before the
// grab. Pages read time from one manual clock, which moves only when settle() or waitFor()
// advances it, while network answers take real time. The offline service is shared by all states,
// so a state inherits whatever user and devices the one before it left there.
const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

// build returns a screen without a parent, and main() hands it to the window's layout. It runs
// again for each theme and size, so it must put its data in place every time. afterShown gets that
// same screen once it has settled; left empty, it is skipped.
struct PageState {
    const char* name;
    std::function<QWidget*()> build;
    std::function<void(QWidget*)> afterShown = {};
    bool live = false;  // under the holder that talks to the simulator
};

// Borrowed pointers to locals of main(), set before any state is built. g_service is the offline
// service, so signIn(), signOut() and the device samples never touch the session held by g_live.
ApiService* g_service = nullptr;
ApiProvider* g_live = nullptr;
ManualClock* g_clock = nullptr;

const QString kMember = QStringLiteral("member@nimbara.test");
const QString kMemberPassword = QStringLiteral("password123");

// Runs the event loop (requests take real time) and moves the manual clock over
// the short pauses of the pages, until `done` or 10 s.
bool waitFor(const std::function<bool()>& done) {
    // The limit is measured in real time, so advancing the manual clock does not use it up.
    QElapsedTimer spent;
    spent.start();
    QEventLoop loop;
    while (!done() && spent.elapsed() < 10'000) {
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 15);
        // Only a timer due within a second is jumped to: one due in 300 ms moves the clock by 300,
        // one due in 5,000 ms is left alone. A negative value is skipped too. done() is asked
        // again first, so the clock stays put once the awaited moment has come.
        const qint64 next = g_clock->nextDueIn();
        if (!done() && next >= 0 && next <= 1'000) g_clock->advance(next);
    }
    // Asked once more, so a condition met in the last pass still counts; false means the time ran
    // out.
    return done();
}

QCoro::Task<bool> signInLive() {
    // The live session outlasts a single picture, so only the first live state that needs it, or
    // one that finds it gone, logs in.
    if (g_live->isSignedIn()) co_return true;
    co_return co_await g_live->login(kMember, kMemberPassword);
}

// The entrances of the page have run; a login guide stands near its brightest.
void finishEntrances(QWidget* window) {
    for (QVariantAnimation* run : window->findChildren<QVariantAnimation*>()) {
        // Null for an animation whose parent is of another type; such a run takes the second
        // branch.
        auto* setUp = qobject_cast<ScreenEntranceAnimations*>(run->parent());
        if (setUp && setUp->isRepeating()) {
            // A repeating run has no end to jump to, so it is placed at a fixed point and paused;
            // otherwise the grab would depend on how long the page took to get here.
            run->setCurrentTime(900);
            run->pause();
        } else if (run->state() == QAbstractAnimation::Running) {
            // Only running animations jump to their end. One that is stopped keeps its present
            // value, since it may never have been meant to play in this state.
            run->setCurrentTime(run->duration());
        }
    }
    // Delivers the updates these jumps have posted before the window is grabbed.
    QCoreApplication::processEvents();
}

// A signed-in user for the pages that need one (nothing is sent: no endpoint).
void signIn(bool usernameAccount) {
    // The user gets either a username or an email, never both. It stays in the offline service
    // until the next signIn() or signOut().
    Json user{{"id", 1042},
              {"uuid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"},
              {"name", "Alexandra Montgomery-Fairweather"},
              {"registration_date", "2026-03-02T08:15:00.000Z"},
              {"status", "active"}};
    if (usernameAccount)
        user["username"] = "operator01";
    else
        user["email"] = "alexandra.montgomery@nimbara.test";
    g_service->setToken(QStringLiteral("screenshot-session"));
    g_service->setUser(user);
}

void signOut() {
    g_service->setUser(std::nullopt);
    g_service->setToken(std::nullopt);
}

std::vector<Json> sampleDevices() {
    // The serial doubles as the id. The first device is the current one, and its serial is the
    // device id that devices-list sets.
    auto device = [](const char* name, const char* serial, const char* system, bool current) {
        return Json{{"id", serial},        {"name", name},
                    {"serial", serial},    {"system", system},
                    {"is_current", current}, {"created_at", "2026-03-02T08:15:00Z"},
                    {"updated_at", "2026-12-01T19:40:12Z"}};
    };
    return {device("Workstation", "4C4C4544-0042-3510-8052-B4C04F4E3732", "linux 6.1", true),
            device("Pixel 8 Pro with a rather long device name", "R5CT20ABCDE", "android", false),
            device("MacBook Air", "C02XK1ZZJGH5", "macos 14.2", false)};
}

void settle(ManualClock& clock) {
    // Handling one posted event may post another, hence several passes. Those before the advance
    // let the page start its timers; those after it deliver what the timers caused. Nothing here
    // waits for a network answer; that is the work of waitFor().
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    clock.advance(1'000);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

bool waitForLive(QCoro::Task<bool> task) {
    bool finished = false;
    bool result = false;
    // The task and both pointers are passed as parameters because those are kept in the
    // coroutine's frame, while captures would go with the temporary lambda. The result is stored
    // before the flag, so a raised flag means the result is there. On a timeout the function
    // returns false.
    auto runner = [](QCoro::Task<bool> t, bool* out, bool* doneFlag) -> QCoro::Task<> {
        *out = co_await std::move(t);
        *doneFlag = true;
    }(std::move(task), &result, &finished);
    waitFor([&] { return finished; });
    return result;
}

void fill(QWidget* screen, const char* name, const QString& text) {
    // A name that matches no field is passed over silently, so a renamed field shows up only as an
    // empty one in the picture. setText() emits textChanged but not textEdited.
    if (auto* edit = screen->findChild<QLineEdit*>(QString::fromLatin1(name))) edit->setText(text);
}

// The order of the states matters where they share the offline service: devices-list and
// devices-dialog, for example, run with the user that devices-empty signed out.
std::vector<PageState> pageStates() {
    return {
        {"login", [] { return new LoginScreen; }},
        {"login-filled",
         [] {
             auto* s = new LoginScreen;
             fill(s, "login-identifier", QStringLiteral("member@nimbara.test"));
             fill(s, "login-password", QStringLiteral("password123"));
             return s;
         }},
        {"login-errors",
         [] {
             auto* s = new LoginScreen;
             fill(s, "login-identifier", QStringLiteral("member@nimbara"));
             // Queued, so it runs in the first settle(), when the screen is already in the
             // window's layout. The address has no dot after the @ and the password is left empty.
             QMetaObject::invokeMethod(s, [s] { s->signIn(); }, Qt::QueuedConnection);
             return s;
         }},
        {"reset-step0",
         [] {
             auto* s = new LoginScreen;
             fill(s, "login-identifier", QStringLiteral("member@nimbara.test"));
             s->openPasswordReset();
             return s;
         }},
        {"reset-code",
         [] {
             auto* s = new LoginScreen;
             s->openPasswordReset();
             fill(s, "login-reset-email", kMember);
             fill(s, "login-new-password", QStringLiteral("new-password-1"));
             fill(s, "login-confirm-password", QStringLiteral("new-password-1"));
             return s;
         },
         [](QWidget* screen) {
             // The cast relies on build in the same entry having made a LoginScreen. If the step
             // is not reached, a message is printed and the picture is still taken of whatever
             // shows.
             auto* s = static_cast<LoginScreen*>(screen);
             s->sendResetCode();
             if (!waitFor([s] { return s->resetStep() == 1; })) std::fprintf(stderr, "reset code step not reached\n");
         },
         true},
        {"register", [] { return new RegisterScreen; }},
        {"register-code",
         [] {
             auto* s = new RegisterScreen;
             s->setMode(RegisterScreen::SignupMode::email);
             fill(s, "register-email", QStringLiteral("new.user@nimbara.test"));
             fill(s, "register-password", QStringLiteral("secret-pass-1"));
             fill(s, "register-confirm-password", QStringLiteral("secret-pass-1"));
             return s;
         },
         [](QWidget* screen) {
             auto* s = static_cast<RegisterScreen*>(screen);
             // Called directly, as the screen has already settled by now; the fields were filled
             // in build.
             s->onSubmit();
             if (!waitFor([s] { return s->codePageShown(); })) std::fprintf(stderr, "registration code step not reached\n");
         },
         true},
        {"register-email-errors",
         [] {
             auto* s = new RegisterScreen;
             s->setMode(RegisterScreen::SignupMode::email);
             fill(s, "register-email", QStringLiteral("new.user@nimbara"));
             fill(s, "register-password", QStringLiteral("short"));
             QMetaObject::invokeMethod(s, [s] { s->onSubmit(); }, Qt::QueuedConnection);
             return s;
         }},
        {"profile-signed-out",
         [] {
             signOut();
             return new ProfileScreen(true);
         }},
        {"profile-signed-in",
         [] {
             signIn(false);
             return new ProfileScreen;
         }},
        {"profile-logout-dialog",
         [] {
             signIn(false);
             return new ProfileScreen;
         },
         [](QWidget* screen) { static_cast<ProfileScreen*>(screen)->openLogoutDialog(); }},
        {"account-details",
         [] {
             signIn(false);
             return new AccountScreen;
         }},
        {"account-delete-password",
         [] {
             signIn(false);
             return new AccountScreen;
         },
         [](QWidget* screen) { static_cast<AccountScreen*>(screen)->onDeletePressed(); }},
        {"account-delete-code",
         [] {
             // Signs in before the screen is made, so that it is built with the live user. The
             // result is not looked at: after a failed login the state still goes on to its
             // picture.
             waitForLive(signInLive());
             return new AccountScreen;
         },
         [](QWidget* screen) {
             auto* s = static_cast<AccountScreen*>(screen);
             s->onDeletePressed();
             // Filled after onDeletePressed() and before continueDeletion(), which needs the
             // password. The flow stops at the code step; no code is entered, so the deletion is
             // not completed.
             fill(s, "account-delete-password", kMemberPassword);
             s->continueDeletion();
             if (!waitFor([s] { return s->codeStep(); })) std::fprintf(stderr, "deletion code step not reached\n");
         },
         true},
        {"rating-dialog",
         [] {
             waitForLive(signInLive());
             // The rating of 4 is sent before the page exists, and again for each theme and size.
             waitForLive(g_live->submitRating(4));
             return new ProfileScreen;
         },
         [](QWidget* screen) {
             static_cast<ProfileScreen*>(screen)->openRating();
             waitFor([screen] {
                 // Searched from the window, as the card need not sit below the screen. No card
                 // yet counts as not done, just like one still loading.
                 auto* card = screen->window()->findChild<RatingCard*>();
                 return card && !card->isLoading();
             });
         },
         true},
        {"account-delete-username",
         [] {
             signIn(true);
             return new AccountScreen;
         },
         [](QWidget* screen) { static_cast<AccountScreen*>(screen)->onDeletePressed(); }},
        {"devices-empty",
         [] {
             signOut();
             g_service->setDevices({});
             return new DevicesScreen;
         }},
        {"devices-list",
         [] {
             // Matches the serial of the first sample. The id stays set for devices-dialog, which
             // does not set it itself.
             g_service->setDeviceId(QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4E3732"));
             g_service->setDevices(sampleDevices());
             return new DevicesScreen;
         }},
        {"devices-dialog",
         [] {
             g_service->setDevices(sampleDevices());
             return new DevicesScreen;
         },
         [](QWidget* screen) {
             // Index 1 is the device with the long name, which is not the current one.
             static_cast<DevicesScreen*>(screen)->openDetails(sampleDevices()[1]);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: nimbara-account-shots DIR [--locale TAG]\n");
        return 2;
    }
    const QString dir = args.at(1);
    const int at = args.indexOf(QStringLiteral("--locale"));
    // The directory must come first. With "out --locale ar" the flag is at index 2 and the tag at
    // 3; without the flag, or with nothing after it, the tag is "en".
    const QString tag = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("en");
    // Set before the fonts, which are chosen by the current catalogue's locale name. The layout
    // direction is set before any widget exists, so all of them inherit it, right to left for a
    // tag such as "ar".
    AppLocalizations::setCurrent(LocaleId::fromTag(tag));
    QApplication::setLayoutDirection(QLocale(tag).textDirection());
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    QDir().mkpath(dir);

    // Declared ahead of the clients and holders, so it is destroyed after them.
    ScopedManualClock clock;
    g_clock = &clock.clock;
    ApiClient client;
    ApiService service(client);
    ApiProvider holder(service);
    g_service = &service;

    sim::Simulator sim;
    sim.start();
    // The simulator's CA file goes into the settings before the shared HTTP client is reset and
    // before the live client is made, so that connections opened from here on can accept its
    // certificate.
    BuildSettings::current().extraCaFile = sim.caFile();
    resetSharedHttpClient();
    ApiClient liveClient;
    liveClient.setEndpointSource(std::make_shared<tools::SimEndpoint>(sim.apiBaseUrl()));
    liveClient.applyRoomId();
    ApiService liveService(liveClient);
    ApiProvider live(liveService);
    g_live = &live;

    int written = 0;
    for (const PageState& state : pageStates()) {
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            for (QSize size : kSizes) {
                // Theme and metrics are global, so both are set before the window and screen that
                // are built from them.
                AppTheme::setCurrent(*theme);
                ResponsiveMetrics::init(size.width(), size.height());
                QWidget window;
                AppTheme::apply(&window, *theme);
                window.setAutoFillBackground(true);
                // Attached before the screen joins the window, so a lookup from the screen upwards
                // finds the right holder.
                ProviderScope::attach(&window, state.live ? &live : &holder);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                window.resize(size);
                window.show();
                QWidget* screen = state.build();
                // The layout makes the screen a child of the window, which deletes it at the end
                // of this round.
                layout->addWidget(screen);
                settle(clock.clock);
                if (state.afterShown) {
                    state.afterShown(screen);
                    settle(clock.clock);
                }
                // Comes after the last settle(), so no further clock step can start or move an
                // entrance before the grab.
                finishEntrances(&window);
                const QString file = QStringLiteral("%1/%2-%3-%4-%5x%6.png")
                                         .arg(dir, QString::fromLatin1(state.name), tag,
                                              theme->isDark() ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                // A failed save only lowers the count. The exit code is 0 as soon as one picture
                // is written, so the printed number is what tells a full run: 19 states, 2 themes
                // and 3 sizes make 114.
                if (window.grab().save(file)) ++written;
            }
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(dir));
    return written > 0 ? 0 : 1;
}
