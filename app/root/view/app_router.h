#pragma once

#include "app/shell/navigation/app_navigator.h"
#include "app/root/view/route_definition.h"
#include "app/root/view/router_view.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nimbara {

class NavigationShell;
class Timer;

// The app's one router: the route table bound to the root navigator's view, the
// sign-in guard before every navigation (the first one included), a limit of five
// redirects per navigation, and the navigation shell around the three main places.
// Going to a shell place keeps the shell and swaps only its page; going elsewhere
// replaces the pages with the route's page. Pushed pages stack and pop. A moment
// after pages are gone, what only they needed is released (see releaseLeftPages).
class AppRouter : public QObject, public AppNavigator {
    Q_OBJECT
public:
    static constexpr int kRedirectLimit = 5;
    static inline const QString kInitialLocation = QStringLiteral("/");
    static inline const QString kNotFoundText = QStringLiteral("Page not found");
    static inline const QString kRedirectLoopText = QStringLiteral("Too many redirects");
    // From the last page gone to the release of what it left.
    static constexpr qint64 kLeftPageReleaseMs = 1000;

    explicit AppRouter(std::vector<RouteDefinition> routes = appRoutes(), QObject* parent = nullptr);
    ~AppRouter() override;

    // The process's router, made on first use.
    static AppRouter& instance();

    // The root navigator's view (made with the router); the root view places it.
    RouterView* view() const { return view_; }

    // Replaces the page factory of a route (tests, and screens that are made elsewhere).
    void setScreenFactory(const QString& routeName, ScreenFactory factory);

    // AppNavigator
    void go(const QString& location) override;
    QCoro::Task<QVariant> push(const QString& location) override;
    bool pop(const QVariant& result = {}) override;
    bool canPop() const override { return stack_.size() > 1; }
    QString location() const override;
    QWidget* rootContext() const override;

    // The current route's name ("error" on the error page, empty before the first navigation).
    QString currentName() const;
    // The decoded path of the current location.
    QString currentPath() const;
    int depth() const { return int(stack_.size()); }
    // The page of the current route (inside the shell for the shell places).
    QWidget* currentPage() const;
    NavigationShell* shell() const;

signals:
    void locationChanged(const QString& location);

private:
    struct Outcome;
    struct Entry {
        RouteMatch match;
        const RouteDefinition* route = nullptr;  // none for the error page
        QPointer<QWidget> widget;               // the page, or the shell around it
        QPointer<QWidget> page;                 // the routed page itself
        std::shared_ptr<Outcome> outcome;       // pushed entries only
    };
    struct Resolution {
        enum class Kind { page, refused, error } kind = Kind::error;
        RouteMatch match;
        const RouteDefinition* route = nullptr;
        QString problem;
    };

    Resolution resolve(const QString& location) const;
    const RouteDefinition* find(const QString& path) const;
    QWidget* makePage(const Resolution& resolution);
    // Once for pages that go together: the image cache's pixmaps (drawn for pages no
    // longer shown, kept up to the cache's limit) and the heap's free pages.
    static void releaseLeftPages();
    void refuseThenLogin(const QString& location);
    void replaceStack(Entry entry, PageTransition transition);
    void finishOutcome(Entry& entry, const QVariant& value);

    std::vector<RouteDefinition> routes_;
    std::map<QString, ScreenFactory> factories_;
    QPointer<RouterView> view_;
    std::vector<Entry> stack_;
    std::unique_ptr<Timer> leftPageRelease_;
};

}  // namespace nimbara
