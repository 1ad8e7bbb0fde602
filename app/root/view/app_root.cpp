/*
 * Builds the root view and keeps its theme, language and title in step with the settings and the
 * desktop. The constructor attaches lazy holders for settings, connection and account, sets the
 * router's view inside the title sync, and registers callbacks with the messenger and the API
 * client, which the destructor takes back. Changes of settings, catalogue or desktop all end in
 * build(). A report that sign-in is required passes through onAuthRequired(), which lets one
 * session dialog through at a time.
 */
#include "app/root/view/app_root.h"

#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/network_watcher.h"
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/current_localizations.h"
#include "app/connection/rules/rule_set_updater.h"
#include "app/connection/selection/node_selector.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "app/notices/bell/notice_bell.h"
#include "app/notices/rating/rating_card.h"
#include "app/referral/sharebonus/share_bonus_sheet.h"
#include "app/root/actions/settings_actions.h"
#include "app/shell/locale/display_currency.h"
#include "app/shell/locale/resolve_app_locale.h"
#include "app/root/view/app_router.h"
#include "app/root/view/post_frame_callback.h"
#include "app/root/view/router_view.h"
#include "app/root/view/session_expired_dialog.h"
#include "app/root/view/window_title_sync.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/motion/view_animation.h"
#include "app/shell/ui/theme/app_theme.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/system_locale.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbara {

namespace {

// Takes a guarded pointer by value, so a dialog action that fires after the account holder has
// gone does nothing.
QCoro::Task<> signOutLocally(QPointer<ApiProvider> api) {
    if (api) co_await api->logout(true);
}

// A change of the desktop that the "System" theme or language follows.
bool isDesktopChange(const QEvent* e) {
    switch (e->type()) {
    case QEvent::ThemeChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::LocaleChange: return true;
    default: return false;
    }
}

// The sign-out has to end before the login page opens. The root is tested after that wait, as the
// window may have closed meanwhile.
QCoro::Task<> signInAgain(QPointer<ApiProvider> api, QPointer<AppRoot> root) {
    co_await signOutLocally(api);
    if (root) root->router().go(QStringLiteral("/login"));
}

// Holds the updater for as long as its refresh runs.
QCoro::Task<> refreshRuleSets(std::shared_ptr<RuleSetUpdater> updater) {
    QCoro::Task<> refreshing = updater->refresh();
    co_await std::move(refreshing);
}

// The connection holder with the daily rule-set refresh it starts 600 s into each
// connection (files in the rule-set directory the preparation reads from).
ZizProvider* makeConnectionHolder(TunnelStatusListener& listener) {
    // One updater serves all refreshes of this holder: the callback keeps it between connections,
    // and a running refresh holds its own reference.
    auto* ziz = new ZizProvider(listener);
    auto updater = std::make_shared<RuleSetUpdater>(&TunnelStatusListener::getRuleSetDirCached);
    ziz->setRuleSetRefresh([updater] { refreshRuleSets(updater); });
    return ziz;
}

}  // namespace

AppRoot::AppRoot(ApiService& apiService, TunnelStatusListener& listener, BinaryMessenger* messenger, AppRouter& router,
                 QWidget* parent)
    : QWidget(parent), apiService_(&apiService), listener_(&listener), router_(&router) {
    setObjectName(QStringLiteral("app-root"));
    // Has to come before the router opens its first page at the end of this constructor, so that
    // the pages find their entries filled.
    installPagePlugins();

    // The holders, outermost first; each is made on its first look-up.
    settingsSlot_ = ProviderScope::attachLazy<SettingsProvider>(this, [] { return new SettingsProvider; });
    zizSlot_ = ProviderScope::attachLazy<ZizProvider>(this, [this] { return makeConnectionHolder(*listener_); });
    // Making the account holder looks up the other two, and so makes them if nothing has yet. It
    // is wired to both before it is returned to whoever asked first.
    apiSlot_ = ProviderScope::attachLazy<ApiProvider>(this, [this] {
        auto* api = new ApiProvider(*apiService_);
        SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
        ZizProvider* ziz = lookupZizProvider<ZizProvider>(this);
        api->attachSettings(settings);
        api->setZiz(ziz);
        if (settings && ziz) {
            // Copied to a local so that the callback holds the listener and not `this`:
            // NodeSelector is a process-wide instance and can outlive this view.
            TunnelStatusListener* statusSource = listener_;
            NodeSelector::instance().attach(*api, *settings, [statusSource] { return statusSource->getZizStatus(); }, *ziz);
        }
        if (ziz) NetworkWatcher::instance().attach(ziz);
        return api;
    });

    RouterView* navigator = router_->view();
    titleSync_ = new WindowTitleSync(navigator, messenger, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titleSync_);

    AppNavigator::setInstance(router_);
    QPointer<AppRouter> routerGuard(router_);
    ZizMessenger::setRootContextProvider([routerGuard]() -> QWidget* {
        return routerGuard ? routerGuard->rootContext() : nullptr;
    });

    // The router app's first build reads the settings holder.
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
    connect(settings, &ChangeNotifier::changed, this, [this] { build(); });
    // Saves that did not reach the disk: said once per episode; the values stay.
    connect(settings, &SettingsProvider::savesFailed, this,
            [this] { showErrorToast(nullptr, AppLocalizations::ofOrEnglish(this)->settingsNotSaved()); });
    connect(&CurrentLocalizations::instance(), &CurrentLocalizations::changed, this, [this] { build(); });
    build();

    // From now on the client's authentication-required reports reach this view.
    QPointer<AppRoot> self(this);
    // Set after the first build, so a report finds theme and language in place. The guard covers a
    // report that comes while the view is going away.
    apiService_->setAuthRequiredHandler([self] {
        if (self) self->onAuthRequired();
    });
    apiService_->setSessionUnsavedHandler([self] {
        if (self) showErrorToast(nullptr, AppLocalizations::ofOrEnglish(self)->sessionNotSaved());
    });

    // A router that already holds pages, as when a second root is made over it, keeps its place.
    if (router_->depth() == 0) router_->go(AppRouter::kInitialLocation);
}

// The client, the messenger and the navigator slot outlive this view, so what the constructor
// registered there is cleared. The navigator is cleared only while it is still this router, so
// that one set later by somebody else stays.
AppRoot::~AppRoot() {
    apiService_->setAuthRequiredHandler({});
    apiService_->setSessionUnsavedHandler({});
    ZizMessenger::setRootContextProvider({});
    if (router_ && AppNavigator::instance() == router_.data()) AppNavigator::setInstance(nullptr);
    // The router outlives the view: its navigator is not this view's to delete.
    if (router_ && router_->view()) router_->view()->setParent(nullptr);
}

// This and the two getters like it ask the slot instead of doing a look-up. Callers must expect
// null, which qobject_cast passes on.
SettingsProvider* AppRoot::madeSettingsProvider() const { return qobject_cast<SettingsProvider*>(settingsSlot_->madeHolder()); }
ZizProvider* AppRoot::madeZizProvider() const { return qobject_cast<ZizProvider*>(zizSlot_->madeHolder()); }
bool AppRoot::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) shareHoldersWithWindow();
    const bool handled = QWidget::event(e);
    // The desktop changed its theme, its palette or its locale: the "System" theme and
    // the "System Default" language follow it at once (after the first build).
    if (isDesktopChange(e) && theme_) build();
    return handled;
}

// Watches without consuming: the event goes on to the window after the rebuild.
bool AppRoot::eventFilter(QObject* watched, QEvent* e) {
    // Qt tells a theme change and a new application palette to the windows, not to the
    // views inside them (a locale change reaches every view).
    const bool toWindowsOnly = e->type() == QEvent::ThemeChange || e->type() == QEvent::ApplicationPaletteChange;
    if (watched == hostWindow_ && toWindowsOnly && theme_) build();
    return QWidget::eventFilter(watched, e);
}

void AppRoot::shareHoldersWithWindow() {
    // Dialogs and sheets sit over the window, outside this view: they find the same
    // holders there.
    QWidget* host = window();
    // When the view moves to another window, the filter leaves the old one first; otherwise the
    // old window's theme changes would still be watched. As a window of its own the view needs no
    // filter, because event() gets those changes directly.
    if (hostWindow_ != host) {
        if (hostWindow_) hostWindow_->removeEventFilter(this);
        hostWindow_ = host != this ? host : nullptr;
        if (hostWindow_) hostWindow_->installEventFilter(this);
    }
    if (!host || host == this) return;
    ProviderScope::attachSlot<SettingsProvider>(host, settingsSlot_);
    ProviderScope::attachSlot<ZizProvider>(host, zizSlot_);
    ProviderScope::attachSlot<ApiProvider>(host, apiSlot_);
}

ApiProvider* AppRoot::madeApiProvider() const { return qobject_cast<ApiProvider*>(apiSlot_->madeHolder()); }

// Safe to repeat, and the order matters: applyLocale() sets the language before the catalogue is
// read for the currency names and before the title is synced.
void AppRoot::build() {
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
    const bool dark = settings && settings->isDarkMode(this);
    applyTheme(dark ? AppTheme::dark() : AppTheme::light());
    applyLocale();

    // The content builder: display-currency texts of the UI language.
    const auto catalogue = AppLocalizations::of(this);
    updateDisplayCurrency(catalogue ? std::optional<QString>(catalogue->currencyNameAud()) : std::nullopt,
                          catalogue ? std::optional<QString>(catalogue->currencyNameUsd()) : std::nullopt);
    titleSync_->syncTitle();
}

void AppRoot::applyTheme(const AppTheme& theme) {
    // Themes are compared by address, so AppTheme::dark() and light() must return the same object
    // each time; a copy would start a fade on every build.
    if (theme_ == &theme) return;
    const bool animate = theme_ != nullptr && isVisible() && width() > 0 && height() > 0;
    QLabel* snapshot = nullptr;
    if (animate) {
        // The old look fades out over the new one.
        snapshot = new QLabel(this);
        // Must be taken before the new theme is applied below, or the picture would already show
        // the new look.
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    theme_ = &theme;
    AppTheme::setCurrent(theme);
    AppTheme::apply(this, theme);
    if (!snapshot) return;
    auto* effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    snapshot->show();
    snapshot->raise();
    auto* fade = new ViewAnimation(kThemeFadeMs, snapshot);
    // The value runs towards 1, so at 0.25 the old picture is still 0.75 opaque. Effect and
    // animation both belong to the snapshot and go when it is deleted.
    connect(fade, &ViewAnimation::valueChanged, snapshot, [effect](double v) { effect->setOpacity(1.0 - v); });
    connect(fade, &ViewAnimation::finished, snapshot, [snapshot] { snapshot->deleteLater(); });
    fade->animateTo(1);
}

void AppRoot::applyLocale() {
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(this);
    std::optional<QString> chosen;
    if (settings && settings->locale()) {
        const UiLocale& locale = *settings->locale();
        // Joined with an underscore: "pt" with region "BR" gives "pt_BR", and without a region it
        // stays "pt".
        chosen = locale.regionCode.isEmpty() ? locale.languageCode : locale.languageCode + u'_' + locale.regionCode;
    }
    // The desktop's locale is read only when the user has chosen none, and afresh on each build,
    // which is how a changed desktop language takes effect.
    const QString system = chosen ? QString() : plugin<SystemLocale>().localeCode();
    const LocaleId resolved = resolveUiLocale(chosen, system);
    // Qualified because QWidget has an isRightToLeft() of its own that would hide this one. The
    // direction is set before the locale, so listeners to the language change already find the
    // right layout.
    QGuiApplication::setLayoutDirection(nimbara::isRightToLeft(resolved) ? Qt::RightToLeft : Qt::LeftToRight);
    CurrentLocalizations::instance().setLocale(resolved);
}

void AppRoot::onAuthRequired() {
    if (sessionDialogShown_) return;
    // Set before the dialog is scheduled, not when it opens: three requests refused in the same
    // frame then lead to one dialog.
    sessionDialogShown_ = true;
    QPointer<AppRoot> self(this);
    addPostFrameCallback(this, [self] {
        if (self) self->showSessionDialog();
    });
}

void AppRoot::showSessionDialog() {
    QWidget* context = router_ ? router_->rootContext() : nullptr;
    if (!context) {
        // Nothing was shown, so the flag is released and the next report can try again.
        sessionDialogShown_ = false;
        return;
    }
    QPointer<ApiProvider> api = lookupApiProvider<ApiProvider>(context);
    SettingsProvider* settings = lookupSettingsProvider<SettingsProvider>(context);
    // Decides whether the user may sign out and stay: that action is filled in only when a
    // non-empty configuration is stored.
    const bool hasCachedConfig = settings && settings->encodedConfig() && !settings->encodedConfig()->isEmpty();
    QPointer<AppRoot> self(this);
    SessionExpiredDialog::Actions actions;
    // Dismissing frees the flag, so a later report can open the dialog again. The actions hold
    // guarded pointers because they may run after the root or the account holder has gone.
    actions.dismiss = [self] {
        if (self) self->sessionDialogShown_ = false;
    };
    actions.signInAgain = [api, self] { signInAgain(api, self); };
    if (hasCachedConfig) actions.signOutAndStay = [api] { signOutLocally(api); };
    SessionExpiredDialog::present(context, std::move(actions), hasCachedConfig);
}

void AppRoot::installPagePlugins() {
    NoticeBell::install();
    RatingCard::install();
    ShareBonusSheet::install();
    SettingsActions::install();
}

}  // namespace nimbara
