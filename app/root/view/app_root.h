#pragma once

#include <QPointer>
#include <QWidget>

namespace nimbara {

class ApiProvider;
class ApiService;
class AppRouter;
class AppTheme;
class BinaryMessenger;
class LazyHolderSlot;
class SettingsProvider;
class TunnelStatusListener;
class WindowTitleSync;
class ZizProvider;

// The view App runs: it owns the three app-wide state holders (each made on its
// first use and found by every screen below it) and builds the router app over
// them: the root navigator, the light or dark theme, the UI locale and writing
// direction, the display-currency texts and the window title. It shows the
// session-expired dialog when the service needs a session App does not have.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kThemeFadeMs = 200;

    // `messenger`: App's end of the channels (the window title); may be none.
    AppRoot(ApiService& apiService, TunnelStatusListener& listener, BinaryMessenger* messenger,
            AppRouter& router, QWidget* parent = nullptr);
    ~AppRoot() override;

    // Fills the page plug-ins: the pages' notice bell, the rating and share-bonus
    // sheets and the settings entries, which come from subsystems above the pages'
    // own. Each root does it; pages set up without a root call it themselves.
    static void installPagePlugins();

    AppRouter& router() const { return *router_; }
    // The holders once made, else none (these do not make them).
    SettingsProvider* madeSettingsProvider() const;
    ZizProvider* madeZizProvider() const;
    ApiProvider* madeApiProvider() const;

    // The authentication-required handler: one dialog, after the next frame.
    void onAuthRequired();
    bool sessionDialogShown() const { return sessionDialogShown_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void shareHoldersWithWindow();
    void build();
    void applyTheme(const AppTheme& theme);
    void applyLocale();
    void showSessionDialog();

    ApiService* apiService_;
    TunnelStatusListener* listener_;
    QPointer<AppRouter> router_;
    LazyHolderSlot* settingsSlot_;
    LazyHolderSlot* zizSlot_;
    LazyHolderSlot* apiSlot_;
    WindowTitleSync* titleSync_;
    QPointer<QWidget> hostWindow_;  // the window whose theme changes are watched
    const AppTheme* theme_ = nullptr;
    bool sessionDialogShown_ = false;
};

}  // namespace nimbara
