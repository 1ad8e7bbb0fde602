/*
 * Turns a location into a stack of pages in the router view. Both go and push first resolve the
 * location through redirects and the sign-in guard, then build a page and hand it to the view. A
 * go leaves one entry at the bottom, either a bare page or the shell around one; a push adds an
 * entry and suspends its caller until that entry leaves the stack. The entry and the waiting
 * coroutine share an outcome, which pop completes with a result and every other removal with an
 * empty value.
 */
#include "app/root/view/app_router.h"

#include "app/root/view/navigation_shell.h"
#include "app/root/view/route_screens.h"
#include "app/root/view/router_error_page.h"
#include "app/root/view/router_view.h"
#include "app/root/view/sign_in_guard.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "platform/seams/async.h"
#include "platform/seams/time_source.h"

#include <QPixmapCache>
#include <QTimer>

#include <malloc.h>

namespace nimbara {

// Held through a shared pointer, so the header needs only the name of this type and not the
// coroutine support behind it.
struct AppRouter::Outcome {
    std::shared_ptr<detail::Outcome<QVariant>> state = std::make_shared<detail::Outcome<QVariant>>();
};

AppRouter::AppRouter(std::vector<RouteDefinition> routes, QObject* parent)
    : QObject(parent), routes_(std::move(routes)), view_(new RouterView) {}

// Callers still waiting in push get an empty value. The view is made without a parent, so the
// router deletes it unless a widget has adopted it; then the parent does.
AppRouter::~AppRouter() {
    for (Entry& entry : stack_) finishOutcome(entry, {});
    if (view_ && !view_->parent()) delete view_;
    if (AppNavigator::instance() == this) AppNavigator::setInstance(nullptr);
}

AppRouter& AppRouter::instance() {
    static AppRouter* router = new AppRouter;  // lives for the process
    return *router;
}

// Keyed by route name, not path. Takes effect at the next makePage; a page already on the stack
// stays as it is.
void AppRouter::setScreenFactory(const QString& routeName, ScreenFactory factory) {
    factories_[routeName] = std::move(factory);
}

QString AppRouter::location() const { return stack_.empty() ? QString() : stack_.back().match.location.location; }
QString AppRouter::currentName() const { return stack_.empty() ? QString() : stack_.back().match.name; }
QString AppRouter::currentPath() const { return stack_.empty() ? QString() : stack_.back().match.location.path; }
QWidget* AppRouter::rootContext() const { return view_; }
QWidget* AppRouter::currentPage() const { return stack_.empty() ? nullptr : stack_.back().page.data(); }

// Only go creates a shell and it becomes the bottom entry, so looking at the front is enough, even
// with pages pushed over it.
NavigationShell* AppRouter::shell() const {
    return stack_.empty() ? nullptr : qobject_cast<NavigationShell*>(stack_.front().widget.data());
}

const RouteDefinition* AppRouter::find(const QString& path) const {
    if (path.isEmpty()) return nullptr;
    for (const RouteDefinition& route : routes_)
        if (route.path == path) return &route;
    return nullptr;
}

AppRouter::Resolution AppRouter::resolve(const QString& location) const {
    Resolution out;
    QString next = location;
    for (int redirects = 0;; ++redirects) {
        // The first pass has redirects at 0, so five redirects are followed and resolved; a sixth
        // brings the count to 6 and ends here. The error page then names the location first asked
        // for, not the last target.
        if (redirects > kRedirectLimit) {
            out.kind = Resolution::Kind::error;
            out.match.location = RouteLocation::parse(location);
            out.match.name = QStringLiteral("error");
            out.problem = kRedirectLoopText;
            return out;
        }
        const RouteLocation parsed = RouteLocation::parse(next);
        // Checked on every pass, so a redirect cannot lead to a page that the guard would refuse
        // if asked for directly.
        out.match.location = parsed;
        // The guard reads the same decoded path the table is matched with.
        if (SignInGuard::check(parsed.path, view_)) {
            out.kind = Resolution::Kind::refused;
            return out;
        }
        const RouteDefinition* route = find(parsed.path);
        if (!route) {
            out.kind = Resolution::Kind::error;
            out.match.name = QStringLiteral("error");
            out.problem = kNotFoundText;
            return out;
        }
        out.match.name = route->name;
        if (route->redirect) {
            // A redirect that returns no value lets the route show its own page.
            if (std::optional<QString> target = route->redirect(out.match)) {
                next = *target;
                continue;
            }
        }
        out.kind = Resolution::Kind::page;
        out.route = route;
        return out;
    }
}

QWidget* AppRouter::makePage(const Resolution& resolution) {
    QWidget* page = nullptr;
    if (resolution.kind == Resolution::Kind::error) {
        page = new RouterErrorPage(resolution.problem, resolution.match.location.location);
    } else {
        // A factory set at run time wins over the built-in one. With no factory, or one that
        // returns null, the not-found page stands in, so callers always get a widget.
        const auto custom = factories_.find(resolution.match.name);
        const ScreenFactory factory =
            custom != factories_.end() ? custom->second : screenFactoryFor(resolution.match.name);
        page = factory ? factory(resolution.match) : nullptr;
        if (!page) page = new RouterErrorPage(kNotFoundText, resolution.match.location.location);
    }
    page->setObjectName(QStringLiteral("route-") + resolution.match.name);
    connect(page, &QObject::destroyed, this, [this] {
        // Restarted by each page gone: a page's exit and the next page's first paint go first.
        leftPageRelease_ = std::make_unique<Timer>(Timer::singleShot(kLeftPageReleaseMs, [] { releaseLeftPages(); }));
    });
    return page;
}

void AppRouter::releaseLeftPages() {
    // The pages shown draw theirs again at their next paint.
    QPixmapCache::clear();
    // Left alone, the free pages stay with the process until the heap's top frees up.
    malloc_trim(0);
}

void AppRouter::refuseThenLogin(const QString& location) {
    logEvent(QStringLiteral("[Router] Refused ") + location + QStringLiteral(": sign-in required"), QStringLiteral("Router"));
    QPointer<AppRouter> self(this);
    // Deferred to the event loop, so the refused go or push returns before the stack changes. The
    // login path passes through resolve like any other.
    QTimer::singleShot(0, this, [self] {
        if (self) self->go(SignInGuard::kLoginPath);
    });
}

void AppRouter::finishOutcome(Entry& entry, const QVariant& value) {
    // Entries made by go have no outcome, and a finished one is left alone, so the first value
    // stands.
    if (!entry.outcome || entry.outcome->state->done) return;
    // Stored before finish, because push reads the value as soon as it resumes.
    entry.outcome->state->value.emplace(value);
    entry.outcome->state->finish();
}

void AppRouter::replaceStack(Entry entry, PageTransition transition) {
    // Sheets are the window's, not the page's: they go with the page they were opened over.
    ModalSheet::closeAllNow(view_);
    // The new entry is in place before the old outcomes finish, so code that runs on from them
    // sees the new stack.
    std::vector<Entry> old = std::move(stack_);
    stack_.clear();
    stack_.push_back(std::move(entry));
    for (Entry& gone : old) finishOutcome(gone, {});
    std::vector<QPointer<QWidget>> oldWidgets;
    for (Entry& gone : old) oldWidgets.push_back(gone.widget);
    QPointer<RouterView> view(view_);
    // The old widgets stay until the view calls back. Weak pointers cover a view or page deleted
    // in the meantime.
    view_->enter(stack_.back().widget, transition, [view, oldWidgets] {
        if (!view) return;
        for (const auto& widget : oldWidgets) view->removeNow(widget);
    });
}

void AppRouter::go(const QString& location) {
    const Resolution resolution = resolve(location);
    if (resolution.kind == Resolution::Kind::refused) return refuseThenLogin(location);
    // Asking again for the only entry's location keeps its page. With pages pushed over it the
    // stack is longer than one, so go carries on and removes them; an error page is also built
    // afresh.
    if (!stack_.empty() && stack_.size() == 1 && stack_.back().match.location.location == location &&
        resolution.kind == Resolution::Kind::page)
        return;

    const bool inShell = resolution.route && resolution.route->inShell;
    if (inShell && !stack_.empty() && shell()) {
        // The shell stays; only its page changes, at once. Pages and sheets over it go.
        ModalSheet::closeAllNow(view_);
        while (stack_.size() > 1) {
            Entry top = std::move(stack_.back());
            stack_.pop_back();
            finishOutcome(top, {});
            view_->removeNow(top.widget);
        }
        Entry& base = stack_.front();
        QWidget* page = makePage(resolution);
        // The entry is updated in place: its widget remains the shell, and only the routed page
        // inside changes.
        base.match = resolution.match;
        base.route = resolution.route;
        base.page = page;
        shell()->setPage(page);
        if (!shell()->isVisible()) shell()->show();
        emit locationChanged(location);
        return;
    }

    Entry entry;
    entry.match = resolution.match;
    entry.route = resolution.route;
    entry.page = makePage(resolution);
    if (inShell) {
        auto* shellView = new NavigationShell(entry.page, *this);
        shellView->setObjectName(QStringLiteral("navigation-shell"));
        entry.widget = shellView;
    } else {
        entry.widget = entry.page;
    }
    const PageTransition transition = resolution.route ? resolution.route->transition : PageTransition::none;
    replaceStack(std::move(entry), transition);
    emit locationChanged(location);
}

QCoro::Task<QVariant> AppRouter::push(const QString& location) {
    const Resolution resolution = resolve(location);
    if (resolution.kind == Resolution::Kind::refused) {
        refuseThenLogin(location);
        co_return QVariant();
    }
    // Shell places are never stacked, so this push acts as a go and returns an empty value without
    // waiting.
    if (resolution.route && resolution.route->inShell) {
        go(location);
        co_return QVariant();
    }
    Entry entry;
    entry.match = resolution.match;
    entry.route = resolution.route;
    entry.page = makePage(resolution);
    entry.widget = entry.page;
    entry.outcome = std::make_shared<Outcome>();
    // The state and the widget pointer are copied out before the entry is moved into the stack.
    // This copy also keeps the state alive once the entry has been removed.
    auto state = entry.outcome->state;
    const PageTransition transition = resolution.route ? resolution.route->transition : PageTransition::none;
    QWidget* widget = entry.widget;
    stack_.push_back(std::move(entry));
    view_->enter(widget, transition);
    emit locationChanged(location);
    // The location is a reference that may not outlive the suspension, so it must not be read
    // after this wait.
    detail::OutcomeAwaiter<QVariant> waiter{state};
    co_await waiter;
    co_return state->value ? *state->value : QVariant();
}

bool AppRouter::pop(const QVariant& result) {
    // The bottom entry is never popped; false tells the caller that nothing changed.
    if (stack_.size() <= 1) return false;
    Entry top = std::move(stack_.back());
    stack_.pop_back();
    const PageTransition transition = top.route ? top.route->transition : PageTransition::none;
    view_->leave(top.widget, transition);
    emit locationChanged(location());
    // Finished last, so a resumed caller finds the stack, the view and the announced location
    // already settled and can navigate again.
    finishOutcome(top, result);
    return true;
}

}  // namespace nimbara
