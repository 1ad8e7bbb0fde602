/*
 * Checks how a location string becomes a page: it is parsed, passed by the sign-in guard,
 * redirected where a route says so, and shown by the router inside the shell or over it. The
 * router tests build a root with buildRoot(), or a router of their own, ask for places with go()
 * or push(), and call settle() to move the manual clock through slides and follow-up navigations.
 * They start signed out, and signIn() opens the guarded places. Answers of pushed pages and sheets
 * arrive through small coroutines that write to a shared optional, so a test can tell "still
 * waiting" from "ended without a value".
 */
#include "app/root/view/navigation_shell.h"
#include "app/root/view/route_location.h"
#include "app/root/view/route_screens.h"
#include "app/root/view/router_error_page.h"
#include "app/root/view/sign_in_guard.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/provider_scope.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>

#include "root_fixture.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

// The task starts running at the call and goes on by itself when the caller drops it, so location
// and out are taken by value. The outer optional stays empty while the push waits. A push that
// ends without an answer fills it with an invalid QVariant.
QCoro::Task<> pushInto(AppRouter* router, QString location, std::shared_ptr<std::optional<QVariant>> out) {
    out->emplace(co_await router->push(location));
}

// The awaiter is taken from the sheet before the first suspension, and the sheet is not touched
// after it. The sheet may therefore be deleted while the answer is awaited.
QCoro::Task<> answerOf(QPointer<ModalSheet> sheet, std::shared_ptr<std::optional<QVariant>> out) {
    ModalSheet::ResultAwaiter answer = sheet->result();
    out->emplace(co_await answer);
}

class RouterTest : public RootFixture {
protected:
    // The page the router shows now, by its route name.
    QString shownRoute() const {
        // The tests compare this with names such as "route-shop". With no page the result is an
        // empty string, so a comparison fails instead of reading a null pointer.
        QWidget* page = router->currentPage();
        return page ? page->objectName() : QString();
    }
};

}  // namespace

TEST(RouteLocationParse, PathAndExactQueryFlags) {
    struct Case {
        const char* location;
        const char* path;
        bool fromPurchase;
        bool loginGuide;
    };
    // Percent codes are decoded before comparing: %74 is "t", so %74rue reads as "true", and %6C
    // is "l", so /wal%6Cet becomes /wallet. A part that cannot be decoded does not spoil its
    // neighbour: %ZZ before the & leaves showLoginGuide readable. Where from is given twice, the
    // matching first value is enough. Whatever does not start with a single slash gives an empty
    // path.
    const Case cases[] = {
        {"/register?from=purchase", "/register", true, false},
        {"/register?from=Purchase", "/register", false, false},  // letter case counts
        {"/register?from=purchase&from=other", "/register", true, false},
        {"/register?from=", "/register", false, false},
        {"/profile?showLoginGuide=true", "/profile", false, true},
        {"/profile?showLoginGuide=TRUE", "/profile", false, false},
        {"/profile?showLoginGuide=true#top", "/profile", false, true},
        {"/profile?showLoginGuide=%74rue", "/profile", false, true},  // decoded
        {"/wal%6Cet", "/wallet", false, false},
        // A query that does not decode still opens its route; its flags read false.
        {"/profile?showLoginGuide=%ZZ", "/profile", false, false},
        {"/register?from=%E0%A4purchase", "/register", false, false},
        {"/profile?%ZZ&showLoginGuide=true", "/profile", false, true},
        {"dashboard", "", false, false},  // not a path
        {"https://evil.example/wallet", "", false, false},
        {"//evil.example/wallet", "", false, false},
        {"", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const RouteLocation parsed = RouteLocation::parse(QString::fromLatin1(c.location));
        EXPECT_EQ(parsed.path, QString::fromLatin1(c.path));
        EXPECT_EQ(parsed.parameterIs(QStringLiteral("from"), QStringLiteral("purchase")), c.fromPurchase);
        EXPECT_EQ(parsed.parameterIs(QStringLiteral("showLoginGuide"), QStringLiteral("true")), c.loginGuide);
    }
}

// check() answers nullopt to let a path through, or the path to go to instead. It is asked once
// with a widget that has an ApiProvider attached and once with one that has none, which counts as
// signed out.
TEST_F(RouterTest, GuardAllowsPublicPathsAndNeedsASignedInAccountForTheOthers) {
    QWidget withHolder;
    ApiProvider provider(*service);
    ProviderScope::attach<ApiProvider>(&withHolder, &provider);
    QWidget withoutHolder;
    const char* publicPaths[] = {"/", "/login", "/register", "/about", "/dashboard", "/shop", "/profile"};
    // Paths are compared exactly. "/profile/" and "/Dashboard" are not the public "/profile" and
    // "/dashboard", and an unknown path needs an account too.
    const char* privatePaths[] = {"/wallet", "/order", "/device", "/referral", "/notices", "/support", "/user",
                                  "/unknown", "/profile/", "/Dashboard"};
    for (const char* path : publicPaths) {
        EXPECT_EQ(SignInGuard::check(QString::fromLatin1(path), &withHolder), std::nullopt) << path;
        EXPECT_EQ(SignInGuard::check(QString::fromLatin1(path), &withoutHolder), std::nullopt) << path;
    }
    for (const char* path : privatePaths) {
        EXPECT_EQ(SignInGuard::check(QString::fromLatin1(path), &withHolder), QStringLiteral("/login")) << path;
        EXPECT_EQ(SignInGuard::check(QString::fromLatin1(path), &withoutHolder), QStringLiteral("/login")) << path;
    }
    // The session changes in the service while the provider stays the same object, so the guard
    // has to see the new state through a provider made earlier.
    signIn();
    for (const char* path : privatePaths)
        EXPECT_EQ(SignInGuard::check(QString::fromLatin1(path), &withHolder), std::nullopt) << path;
    // A token without a user is no session.
    service->setUser(std::nullopt);
    EXPECT_EQ(SignInGuard::check(QStringLiteral("/wallet"), &withHolder), QStringLiteral("/login"));
}

TEST_F(RouterTest, RefusedNavigationKeepsTheLocationThenGoesToLogin) {
    buildRoot();
    router->go(QStringLiteral("/dashboard"));
    ASSERT_EQ(shownRoute(), QStringLiteral("route-dashboard"));
    // go() returns with the old location in place. The move to "/login" is a separate navigation
    // that happens while settle() runs, so the two are checked on either side of it.
    router->go(QStringLiteral("/wallet"));
    EXPECT_EQ(router->location(), QStringLiteral("/dashboard"));  // refused: unchanged until the follow-up
    settle(time.clock, 400);
    EXPECT_EQ(router->location(), QStringLiteral("/login"));
    EXPECT_EQ(shownRoute(), QStringLiteral("route-login"));

    // push is guarded too, and answers nothing.
    auto result = std::make_shared<std::optional<QVariant>>();
    // No settle() stands between the push and the check: a refused push ends within the call. It
    // fills the outer optional with an invalid QVariant and adds no page, so the depth stays 1.
    pushInto(router.get(), QStringLiteral("/support"), result);
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE((*result)->isValid());
    EXPECT_EQ(router->depth(), 1);
    settle(time.clock, 400);  // its follow-up to "/login"

    // Signed in, the same places open; "/login" stays reachable.
    signIn();
    router->go(QStringLiteral("/wallet"));
    settle(time.clock, 400);
    EXPECT_EQ(shownRoute(), QStringLiteral("route-wallet"));
    router->go(QStringLiteral("/login"));
    settle(time.clock, 400);
    EXPECT_EQ(router->location(), QStringLiteral("/login"));
}

TEST_F(RouterTest, ThePlacesOfTheProfileOpenTheirPages) {
    // The guard refuses "/order", "/wallet" and "/referral" to a signed-out user, so the session
    // must be there before the loop. Without it those rounds would end on the login page.
    buildRoot();
    signIn();
    const std::pair<const char*, const char*> places[] = {
        {"/order", "nimbara::OrdersScreen"},
        {"/wallet", "nimbara::WalletScreen"},
        {"/shop", "nimbara::ShopScreen"},
        {"/referral", "nimbara::CommissionsScreen"},
    };
    for (const auto& [path, screen] : places) {
        router->go(QString::fromLatin1(path));
        settle(time.clock, 400);
        QWidget* page = router->currentPage();
        ASSERT_TRUE(page) << path;
        EXPECT_STREQ(page->metaObject()->className(), screen) << path;
    }
    // A name without a screen has none: the router's not-found page stands in.
    EXPECT_FALSE(screenFactoryFor(QStringLiteral("about")));
}

TEST_F(RouterTest, RouteParametersReachTheScreensAndAboutRedirects) {
    buildRoot();
    std::optional<RouteMatch> registerMatch;
    std::optional<RouteMatch> profileMatch;
    router->setScreenFactory(QStringLiteral("register"), [&](const RouteMatch& match) -> QWidget* {
        registerMatch = match;
        return new QWidget;
    });
    router->setScreenFactory(QStringLiteral("profile"), [&](const RouteMatch& match) -> QWidget* {
        profileMatch = match;
        return new QWidget;
    });
    router->go(QStringLiteral("/register?from=purchase"));
    ASSERT_TRUE(registerMatch);
    EXPECT_TRUE(registerMatch->location.parameterIs(QStringLiteral("from"), QStringLiteral("purchase")));
    // Same path, other query: the page is made again. If the router kept the old page,
    // registerMatch would still hold the first query and the next check would fail.
    router->go(QStringLiteral("/register?from=PURCHASE"));
    EXPECT_FALSE(registerMatch->location.parameterIs(QStringLiteral("from"), QStringLiteral("purchase")));

    router->go(QStringLiteral("/profile?showLoginGuide=true"));  // public while signed out
    ASSERT_TRUE(profileMatch);
    EXPECT_TRUE(profileMatch->location.parameterIs(QStringLiteral("showLoginGuide"), QStringLiteral("true")));
    ASSERT_TRUE(router->shell());
    // The shell's places are counted from 0: dashboard, shop, profile.
    EXPECT_EQ(router->shell()->currentIndex(), 2);

    // A malformed query on a valid path opens the page, its flag read as false.
    profileMatch.reset();
    router->go(QStringLiteral("/profile?showLoginGuide=%ZZ"));
    ASSERT_TRUE(profileMatch);
    EXPECT_EQ(router->currentName(), QStringLiteral("profile"));
    EXPECT_FALSE(profileMatch->location.parameterIs(QStringLiteral("showLoginGuide"), QStringLiteral("true")));

    // "/about" has a name of its own but redirects, so the current name and the shell's index are
    // those of the dashboard.
    router->go(QStringLiteral("/about"));
    EXPECT_EQ(router->currentName(), QStringLiteral("dashboard"));
    EXPECT_EQ(router->shell()->currentIndex(), 0);
}

TEST_F(RouterTest, UnknownOrMalformedLocationsLandOnTheErrorPage) {
    buildRoot();
    // Signed out, the guard would send an unknown path such as "/nope" to "/login", and the error
    // page would not be reached.
    signIn();
    // The router does not tidy a location up: "/dashboard/../wallet" is not resolved to "/wallet",
    // and "/shop/extra" does not fall back to "/shop".
    for (const char* location : {"/nope", "", "dashboard", "https://evil.example/dashboard", "/dashboard/../wallet",
                                 "/%ZZ", "/shop/extra"}) {
        SCOPED_TRACE(location);
        // Each round starts from a real page, so an error page left by the round before cannot
        // satisfy the checks.
        router->go(QStringLiteral("/dashboard"));
        router->go(QString::fromLatin1(location));
        settle(time.clock, 400);
        auto* error = qobject_cast<RouterErrorPage*>(router->currentPage());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->problem(), AppRouter::kNotFoundText);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(router->currentName(), QStringLiteral("error"));
    }
}

TEST_F(RouterTest, TheErrorPageSaysPageNotFoundInTheAppsLanguage) {
    // The localizations are shared by the whole process. The guard clears them even when an ASSERT
    // leaves the test early, so German does not reach the next test.
    const auto restore = qScopeGuard([] { CurrentLocalizations::instance().clear(); });
    buildRoot();
    signIn();
    test::await(root->madeSettingsProvider()->setLanguage(QStringLiteral("de")));
    settle(time.clock);
    router->go(QStringLiteral("/nope"));
    settle(time.clock, 400);
    auto* error = qobject_cast<RouterErrorPage*>(router->currentPage());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->problem(), QStringLiteral("Seite nicht gefunden"));
}

TEST_F(RouterTest, RedirectLimitOfFive) {
    // A chain of redirects: /r0 -> /r1 -> ... -> /rN -> the page.
    auto chain = [](int length) {
        // The hops are added to the app's own routes, so the last one can lead to the real
        // "/dashboard". chain(5) gives /r0 to /r4: four redirects between hops and a fifth to the
        // dashboard. chain(6) needs a sixth, which is over the limit.
        std::vector<RouteDefinition> routes = appRoutes();
        for (int i = 0; i < length; ++i) {
            RouteDefinition hop{QStringLiteral("/r%1").arg(i), QStringLiteral("r%1").arg(i), PageTransition::none, false, {}};
            const QString next = i + 1 < length ? QStringLiteral("/r%1").arg(i + 1) : QStringLiteral("/dashboard");
            hop.redirect = [next](const RouteMatch&) { return std::optional<QString>(next); };
            routes.push_back(hop);
        }
        // /r0 and friends need a session: the guard runs for each hop.
        return routes;
    };
    signIn();
    {
        // The router is declared before the root, so the root is destroyed first, the same order
        // as in TearDown().
        AppRouter five(chain(5));
        AppRoot rootView(*service, *listener, nullptr, five);
        five.go(QStringLiteral("/r0"));
        EXPECT_EQ(five.currentName(), QStringLiteral("dashboard"));
        // The watcher and the selector are process-wide and are detached while this block's root
        // still lives. TearDown() would do it only after the root is gone.
        NetworkWatcher::instance().detach();
        NodeSelector::instance().detach();
    }
    {
        // One redirect more than the limit ends on the error page with the redirect text, not on
        // the last place reached.
        AppRouter six(chain(6));
        AppRoot rootView(*service, *listener, nullptr, six);
        six.go(QStringLiteral("/r0"));
        auto* error = qobject_cast<RouterErrorPage*>(six.currentPage());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->problem(), AppRouter::kRedirectLoopText);
        NetworkWatcher::instance().detach();
        NodeSelector::instance().detach();
    }
}

TEST_F(RouterTest, ShellPagesSwitchAtOncePushedPagesSlideAndPopWithAResult) {
    buildRoot();
    signIn();
    router->go(QStringLiteral("/dashboard"));
    settle(time.clock, 400);
    NavigationShell* shell = router->shell();
    ASSERT_TRUE(shell);
    router->go(QStringLiteral("/shop"));
    // No animation: the shell stays, its page is the shop at once.
    EXPECT_EQ(router->shell(), shell);
    EXPECT_EQ(shownRoute(), QStringLiteral("route-shop"));
    EXPECT_FALSE(router->view()->isTransitioning());
    QWidget* shopPage = router->currentPage();

    // The shop page pointer was kept just before the push, to prove after the pop that the very
    // same page comes back and not a new one.
    auto result = std::make_shared<std::optional<QVariant>>();
    pushInto(router.get(), QStringLiteral("/support"), result);
    QWidget* support = router->currentPage();
    ASSERT_EQ(support->objectName(), QStringLiteral("route-support"));
    EXPECT_TRUE(router->view()->isTransitioning());
    // The slide comes in from the right, so x falls from the view's width to 0. In a view 1440
    // wide the bounds are 504 and 936. The next 200 ms bring the clock to 350, past the end of the
    // slide.
    settle(time.clock, 150);
    // About halfway through the ease-in-out curve: about half a page width to go.
    EXPECT_GT(support->x(), router->view()->width() * 0.35);
    EXPECT_LT(support->x(), router->view()->width() * 0.65);
    settle(time.clock, 200);
    EXPECT_EQ(support->x(), 0);
    EXPECT_FALSE(shell->isVisible());  // covered, kept
    EXPECT_FALSE(result->has_value());

    // The pusher has its answer as soon as pop() returns, before the page has slid away. The first
    // star goes through the shared pointer, the second through the optional.
    EXPECT_TRUE(router->pop(QVariant(true)));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, QVariant(true));
    settle(time.clock, 350);
    EXPECT_TRUE(shell->isVisible());
    EXPECT_EQ(router->currentPage(), shopPage);  // the covered page kept its state
    EXPECT_EQ(router->location(), QStringLiteral("/shop"));
    EXPECT_FALSE(router->pop());  // nothing left to pop

    // A pushed page replaced by a go answers nothing.
    auto replaced = std::make_shared<std::optional<QVariant>>();
    pushInto(router.get(), QStringLiteral("/register?from=purchase"), replaced);
    // go() drops the pushed page and ends its push within the call. The waiting coroutine is
    // released with an invalid value instead of being left suspended.
    router->go(QStringLiteral("/dashboard"));
    ASSERT_TRUE(replaced->has_value());
    EXPECT_FALSE((*replaced)->isValid());
    EXPECT_EQ(router->depth(), 1);
}

// What was drawn for pages no longer shown leaves the image cache a moment after the
// last of them is gone: a pushed page popped, a shell page swapped for another.
TEST_F(RouterTest, ThePixmapsOfPagesGoneLeaveTheImageCache) {
    buildRoot();
    signIn();
    router->go(QStringLiteral("/dashboard"));
    settle(time.clock, 400);
    // One pixmap under a fixed key stands for whatever a page has drawn, so its presence in the
    // cache shows whether a release has happened.
    auto drawnWhileShown = [] {
        QPixmap drawn(64, 64);
        drawn.fill(Qt::red);
        QPixmapCache::insert(QStringLiteral("drawn-for-a-page"), drawn);
    };
    auto cached = [] {
        QPixmap found;
        return QPixmapCache::find(QStringLiteral("drawn-for-a-page"), &found);
    };
    // The processEvents() calls in settle() leave objects marked with deleteLater() alive here, so
    // the deletion is sent by hand. This lets the test choose the moment a page is really gone.
    const auto gone = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    gone();  // the landing
    // Lets the release due after earlier pages run out now. Otherwise it could empty the cache in
    // the middle of the first round.
    time.clock.advance(AppRouter::kLeftPageReleaseMs);

    // The order matches the loop below: entry 0 pops the pushed support page, entry 1 swaps the
    // shop for the profile inside the shell.
    const std::function<void()> leave[] = {
        [&] { EXPECT_TRUE(router->pop()); },
        [&] { router->go(QStringLiteral("/profile")); },
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "popped" : "swapped");
        if (i == 0) {
            pushInto(router.get(), QStringLiteral("/support"), std::make_shared<std::optional<QVariant>>());
        } else {
            router->go(QStringLiteral("/shop"));
        }
        settle(time.clock, 400);
        // Getting to the starting page may itself have left a page behind. That page is deleted
        // and its release run before the pixmap goes in, so the release seen later belongs to the
        // page left by leave[i].
        gone();
        time.clock.advance(AppRouter::kLeftPageReleaseMs);
        drawnWhileShown();
        leave[i]();
        settle(time.clock, 400);
        EXPECT_TRUE(cached()) << "released before the page went";
        gone();
        // The wait counts from the deletion, not from the navigation: the 400 ms settled before it
        // do not count. One millisecond short of the wait the pixmap is still cached, and the next
        // one removes it.
        time.clock.advance(AppRouter::kLeftPageReleaseMs - 1);
        EXPECT_TRUE(cached()) << "released with no moment for the next page";
        time.clock.advance(1);
        EXPECT_FALSE(cached());
    }
}

TEST_F(RouterTest, NavigationShellFollowsTheLocationAndTheWindowWidth) {
    struct Case {
        const char* path;
        int index;
    };
    // The index goes by how the path begins, so "/shopping" counts as the shop and "/profile/x" as
    // the profile. Paths that match neither get 0, the dashboard.
    for (const Case& c : {Case{"/shop", 1}, Case{"/shopping", 1}, Case{"/profile", 2}, Case{"/profile/x", 2},
                          Case{"/dashboard", 0}, Case{"/", 0}, Case{"/support", 0}})
        EXPECT_EQ(NavigationShell::indexForPath(QString::fromLatin1(c.path)), c.index) << c.path;

    buildRoot({1440, 900});
    router->go(QStringLiteral("/profile?showLoginGuide=true"));
    settle(time.clock);
    NavigationShell* shell = router->shell();
    ASSERT_TRUE(shell);
    QWidget* page = shell->page();
    EXPECT_TRUE(shell->topBar()->isVisible());
    EXPECT_FALSE(shell->bottomBar()->isVisible());
    // The second argument picks the bar: true for the button in the top bar, false for the one in
    // the bottom bar.
    EXPECT_TRUE(static_cast<QAbstractButton*>(shell->destinationButton(2, true))->isChecked());

    // Across 820: the bars swap, the page is the same one.
    root->resize(819, 900);
    settle(time.clock);
    EXPECT_FALSE(shell->topBar()->isVisible());
    EXPECT_TRUE(shell->bottomBar()->isVisible());
    EXPECT_EQ(shell->page(), page);
    EXPECT_TRUE(static_cast<QAbstractButton*>(shell->destinationButton(2, false))->isChecked());
    root->resize(820, 900);
    settle(time.clock);
    EXPECT_TRUE(shell->topBar()->isVisible());

    // Choosing the current place does nothing; another one taps and goes.
    haptics->played.clear();
    // The location must keep its query as well. Going to plain "/profile" again would drop
    // showLoginGuide, although the index would still be 2.
    shell->select(2);
    EXPECT_TRUE(haptics->played.empty());
    EXPECT_EQ(router->location(), QStringLiteral("/profile?showLoginGuide=true"));
    // A click on the real button covers the way from the bar to the router. The location is
    // checked without settle(), so the go happens within the click.
    static_cast<QAbstractButton*>(shell->destinationButton(1, true))->click();
    EXPECT_EQ(haptics->played.size(), 1u);
    EXPECT_EQ(router->location(), QStringLiteral("/shop"));
    EXPECT_TRUE(static_cast<QAbstractButton*>(shell->destinationButton(1, true))->isChecked());
    EXPECT_FALSE(static_cast<QAbstractButton*>(shell->destinationButton(2, true))->isChecked());
}

// Sheets belong to the window, pages to the router: a go that replaces the page
// (a shell place's page, or the whole stack) closes every sheet opened over it at
// once. An open sheet answers none; one already closing keeps the answer it was
// closed with.
TEST_F(RouterTest, AGoThatReplacesThePageClosesTheSheetsOverIt) {
    buildRoot();
    signIn();
    router->go(QStringLiteral("/dashboard"));
    settle(time.clock, 400);
    struct Case {
        const char* to;
        bool closingWithValue;
    };
    // "/shop" swaps the page inside the shell, and "/login" replaces the whole stack. "/profile"
    // comes while the upper sheet is already closing with a value.
    for (const Case c : {Case{"/shop", false}, Case{"/login", false}, Case{"/profile", true}}) {
        SCOPED_TRACE(c.to);
        // The round before ended on "/login", so this one returns to the dashboard to have a shell
        // page under the sheets again.
        if (c.closingWithValue) {
            router->go(QStringLiteral("/dashboard"));
            settle(time.clock, 400);
        }
        QWidget* over = router->currentPage();
        ASSERT_TRUE(over);
        const QPointer<ModalSheet> lower = ModalSheet::present(over, new QLabel(QStringLiteral("lower")));
        const QPointer<ModalSheet> upper = ModalSheet::present(over, new QLabel(QStringLiteral("upper")));
        settle(time.clock, 300);
        auto lowerAnswer = std::make_shared<std::optional<QVariant>>();
        auto upperAnswer = std::make_shared<std::optional<QVariant>>();
        // The answers are awaited before the navigation, while both sheets still exist, since the
        // sheets are deleted with it.
        answerOf(lower, lowerAnswer);
        answerOf(upper, upperAnswer);
        // No time passes between closeWith() and go(), so the upper sheet is still on its way out
        // when its page is replaced.
        if (c.closingWithValue) upper->closeWith(QVariant(7));

        router->go(QLatin1String(c.to));
        // settle() without a time leaves the clock where it is, so the sheets must go without
        // waiting for a closing animation. The posted deletions are then sent by hand, which
        // empties both QPointers.
        settle(time.clock);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(router->location(), QLatin1String(c.to));
        EXPECT_EQ(ModalSheet::top(router->view()), nullptr);
        EXPECT_TRUE(lower.isNull());
        EXPECT_TRUE(upper.isNull());
        ASSERT_TRUE(lowerAnswer->has_value());
        EXPECT_FALSE((*lowerAnswer)->isValid());
        ASSERT_TRUE(upperAnswer->has_value());
        // Only the upper sheet of the last round answers 7. The lower one was still open, so it
        // answers an invalid value there too.
        EXPECT_EQ(**upperAnswer, c.closingWithValue ? QVariant(7) : QVariant());
        // Lets a page transition still under way finish before the next round opens its sheets.
        settle(time.clock, 400);
    }
}
