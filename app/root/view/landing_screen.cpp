/*
 * Shows the landing page while start-up runs in coroutines, then fades it out and navigates to the
 * dashboard. The first frame starts runStartupChecks, which either leaves at once and finishes the
 * account work in the background, or waits for the start-up sequence and the account steps first.
 * A finished step goes through markCheckDone, which makes rebuild push the whole state to the
 * branding. The coroutines hold QPointers and test them after a wait, because the page or the
 * holders may be destroyed while they are suspended.
 */
#include "app/root/view/landing_screen.h"

#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/root/view/landing_branding.h"
#include "app/root/view/app_main.h"
#include "app/root/view/landing_check.h"
#include "app/root/view/post_frame_callback.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/settings/startup_trace.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/responsive_metrics.h"
#include "app/shop/checkout/unfinished_purchases.h"
#include "platform/seams/async.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVBoxLayout>

namespace nimbara {

namespace {

using Started = std::shared_ptr<detail::Outcome<void>>;

// The start-up sequence, joined once; its outcome can be waited for again later.
Started startSequence(ApiProvider* api) {
    // The outcome is shared so that one waiter can give up at its deadline and another coroutine
    // can wait for the same run later.
    auto outcome = std::make_shared<detail::Outcome<void>>();
    detail::settle<void>(outcome, [api] { return api->apiService().ensureStarted(); }, {});
    return outcome;
}

QCoro::Task<> checkAccountAndPublicData(QPointer<ApiProvider> api, QPointer<LandingScreen> view) {
    if (!api || api->apiService().isOffline()) co_return;
    if (view) view->markCheckDone(QStringLiteral("account"));

    bool sessionChecked = false;
    try {
        // No value means the time ran out. That counts as unchecked, just like an exception, so no
        // guest account is created while it is still unknown whether the stored session holds.
        sessionChecked = (co_await withTimeLimit(api->refreshSession(true), LandingScreen::kSessionWaitMs)).has_value();
    } catch (...) {
        sessionChecked = false;
    }
    if (sessionChecked && api && !api->isSignedIn()) {
        try {
            co_await withTimeLimit(api->createGuestSilently(), LandingScreen::kGuestWaitMs);
        } catch (...) {
        }
    }
    if (!api) co_return;
    // Store purchases the service did not confirm before are sent again, with their own
    // transactions, now that the session holds.
    if (api->isSignedIn()) UnfinishedPurchases::resume(api);
    try {
        const auto loaded = co_await withTimeLimit(api->loadShopData(), LandingScreen::kShopWaitMs);
        // An answer alone is not enough: the check stays open when either the products or the
        // bonuses are empty.
        if (loaded && api && view && !api->products().empty() && !api->bonuses().empty())
            view->markCheckDone(QStringLiteral("privacy"));
    } catch (...) {
    }
}

// After the view has left: the same sequence, then the account steps.
QCoro::Task<> finishInBackground(QPointer<ApiProvider> api, QPointer<LandingScreen> view, Started started) {
    if (!api) co_return;
    // A null outcome comes from the fast road, where the sequence has not been started yet; the
    // slow road passes the run it stopped waiting for, so it is not started twice.
    if (!started) started = startSequence(api);
    if (!started->done) {
        detail::OutcomeAwaiter<void> waiter{started};
        co_await waiter;
    }
    // A failed sequence ends the work here, since the account steps build on a started service.
    if (started->error || !api) co_return;
    co_await checkAccountAndPublicData(api, view);
}

QCoro::Task<> runStartupChecks(QPointer<LandingScreen> view) {
    if (!view) co_return;
    // The account holder reads the stored session: it is made only once that is restored.
    co_await storedSessionRestored();
    if (!view) co_return;
    // The view's first look-up of the account holder, which makes it (and, while
    // doing so, the connection holder and their attachments) once the first frame
    // is out rather than before it.
    QPointer<ApiProvider> api = lookupApiProvider<ApiProvider>(view);
    view->markCheckDone(QStringLiteral("app"));
    // This check needs only the holder to exist and its status call to return; the status value
    // itself is not looked at.
    if (auto* ziz = lookupZizProvider<ZizProvider>(view)) {
        (void)ziz->status();
        view->markCheckDone(QStringLiteral("simulation"));
    }
    if (api) {
        QPointer<SettingsProvider> settings = lookupSettingsProvider<SettingsProvider>(view);
        const bool fast = co_await LandingScreen::fastPathTest(api, settings);
        if (fast) {
            if (view) {
                view->markCheckDone(QStringLiteral("account"));
                view->markCheckDone(QStringLiteral("privacy"));
                view->leave();
            }
            // The task is not awaited: QCoro tasks start at once and run on after the returned
            // object is dropped. The view may still exist here, as leave() only queues the fade,
            // so later checks can still be marked on it.
            finishInBackground(api, view, nullptr);
            co_return;
        }
    }
    if (!view) co_return;
    if (api) {
        Started started = startSequence(api);
        if (!started->done) {
            detail::DeadlineAwaiter<void> deadline{started, LandingScreen::kStartupWaitMs};
            co_await deadline;
        }
        // Still not done means the 8 s deadline passed, so the same run is handed to the
        // background. A run that finished with an error skips the account steps, and the page
        // leaves all the same.
        if (!started->done) {
            finishInBackground(api, view, started);
        } else if (!started->error) {
            try {
                co_await checkAccountAndPublicData(api, view);
            } catch (...) {
            }
        }
    }
    if (view) view->leave();
}

}  // namespace

LandingScreen::LandingScreen(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    branding_ = new LandingBranding(this);
    layout->addWidget(branding_);
    exitAnimation_ = new ViewAnimation(kExitMs, this);
    connect(exitAnimation_, &ViewAnimation::valueChanged, this, [this](double v) {
        // The opacity effect is made on the first animation step, so the page is painted without
        // one until the fade begins. The animation value is the faded share: 0.25 gives an opacity
        // of 0.75.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(branding_->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(branding_);
            branding_->setGraphicsEffect(effect);
        }
        effect->setOpacity(1.0 - v);
    });
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { rebuild(); });
    QPointer<LandingScreen> self(this);
    addPostFrameCallback(this, [self] {
        if (self) self->onFirstFrame();
    });
}

LandingScreen::~LandingScreen() { leaveTimer_.cancel(); }

bool LandingScreen::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
        // The settings holder becomes reachable once the page is in the tree.
        if (auto* settings = lookupSettingsProvider<SettingsProvider>(this)) {
            // Show and parent changes can come many times; the property keeps the settings signal
            // from being connected again on each of them.
            if (!property("settingsWatched").toBool()) {
                setProperty("settingsWatched", true);
                connect(settings, &ChangeNotifier::changed, this, [this] { rebuild(); });
            }
        }
        rebuild();
    }
    return QWidget::event(e);
}

void LandingScreen::onFirstFrame() {
    // Keeps the start-up checks to one run per page, even if the callback arrives again.
    if (started_) return;
    started_ = true;
    StartupTrace::mark(QStringLiteral("landing first frame"));
    runStartupChecks(QPointer<LandingScreen>(this));
}

// Sends titles, version, labels and ready ids together, whichever of them changed, so language
// changes, settings changes and new checks share one path. Without a catalogue or settings it
// falls back to the fixed title, English labels and empty strings.
void LandingScreen::rebuild() {
    ResponsiveMetrics::init(this);
    const auto catalogue = AppLocalizations::of(this);
    branding_->setTitles(catalogue ? catalogue->appTitle() : QStringLiteral("Nimbara"),
                         catalogue ? catalogue->appSlogan() : QString());
    const SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
    branding_->setVersionLabel(settings ? settings->versionLabel() : QString());
    std::vector<std::pair<QString, QString>> labels;
    for (const LandingCheck& check : LandingCheck::all()) labels.emplace_back(check.id, check.label(catalogue.get()));
    branding_->setCheckLabels(labels);
    branding_->setReadyChecks(doneChecks_);
}

void LandingScreen::markCheckDone(const QString& id) {
    if (doneChecks_.contains(id)) return;
    doneChecks_.insert(id);
    rebuild();
}

void LandingScreen::leave() {
    leaveTimer_.cancel();
    leaving_ = true;
    QPointer<LandingScreen> self(this);
    leaveTimer_ = Timer::singleShot(0, [self] {
        if (!self) return;
        // The single-shot connection drops itself after the first finish, so one fade leads to one
        // navigation.
        connect(self->exitAnimation_, &ViewAnimation::finished, self, [self] {
            if (self) navigateTo(LandingScreen::kDashboard);
        }, Qt::SingleShotConnection);
        self->exitAnimation_->animateTo(1);
    });
}

QCoro::Task<bool> LandingScreen::fastPathTest(ApiProvider* apiRaw, SettingsProvider* settingsRaw) {
    // The raw pointers are wrapped before the first suspension, since either holder may be gone
    // when the coroutine resumes. The session test comes first, so a start without a restored
    // session answers false without waiting for the settings.
    QPointer<ApiProvider> api(apiRaw);
    QPointer<SettingsProvider> settings(settingsRaw);
    try {
        if (!api || !api->isRestoredSession()) co_return false;
        if (!settings) co_return false;
        const auto ready = co_await withTimeLimit(settings->ready(), kSettingsWaitMs);
        if (!ready || !settings) co_return false;
        co_return settings->hasCachedMembership();
    } catch (...) {
        co_return false;
    }
}

}  // namespace nimbara
