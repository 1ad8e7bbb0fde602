#pragma once

// A signed-in account holder over the simulator, a page that provides it, a
// navigator that records where it is sent, and the bells' process-wide state reset.

#include "account/state/account_fixture.h"
#include "app/notices/bell/notice_bell.h"
#include "app/notices/bell/notice_popup.h"
#include "app/notices/bell/notice_popup_flow.h"
#include "app/notices/bell/notice_popup_store.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "support/fakes_haptics.h"

#include <functional>

namespace nimbara::test {

class BellNavigator final : public AppNavigator {
public:
    void go(const QString& location) override { visited.append(location); }
    QCoro::Task<QVariant> push(const QString& location) override {
        if (onPush) onPush();
        visited.append(QStringLiteral("push ") + location);
        co_return QVariant();
    }
    bool pop(const QVariant&) override { return false; }
    bool canPop() const override { return false; }
    QString location() const override { return visited.isEmpty() ? QString() : visited.back(); }
    QWidget* rootContext() const override { return nullptr; }

    QStringList visited;
    std::function<void()> onPush;
};

class BellFixture : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        NoticeBell::install();  // the page headers' bell, which the root gives them
        NoticeBell::lastRefreshMs().reset();
        NoticePopupFlow::resetForTesting();
        NoticePopupStore::resetForTesting();
        registerPlugin<Haptics>(haptics);
        AppNavigator::setInstance(&navigator);
        page = std::make_unique<QWidget>();
        page->resize(800, 700);
    }

    void TearDown() override {
        page.reset();
        AppNavigator::setInstance(nullptr);
        quiet();
        NoticePopupFlow::resetForTesting();
        AccountFixture::TearDown();
    }

    // Signed in as the member, the holder provided by the page, the sign-in's own
    // notice load over.
    ApiProvider& signedIn() {
        auto& h = makeHolders();
        EXPECT_TRUE(run(h.login(QStringLiteral("member@nimbara.test"), QStringLiteral("password123"))));
        ProviderScope::attach(page.get(), &h);
        quiet();
        return h;
    }
    // No request in flight and the event loop idle for a moment.
    // Until every request out has had its whole answer, body included: a clock moved
    // while a body is still on its way fires the request's limit, and its retry is one
    // request more than the test counts.
    void quiet() {
        spinUntil([this] { return networkSettled(&sim); });
        settle(30);
        spinUntil([this] { return networkSettled(&sim); });
    }
    NoticeBell* addBell() {
        auto* bell = new NoticeBell(page.get());
        page->show();
        quiet();
        return bell;
    }
    int countRequests() const { return hits("GET", "/notices/unread-count"); }
    int listRequests() const { return hits("GET", "/notices"); }
    NoticePopup* popup() const { return NoticePopup::visiblePopup(page.get()); }
    State::Account& member() { return *serviceState().findByEmail(QStringLiteral("member@nimbara.test")); }
    void scriptCount(qint64 count) {
        Json data = Json::object();
        data["unread_count"] = count;
        sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices/unread-count")),
                   sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), data));
    }

    std::shared_ptr<FakeHaptics> haptics = std::make_shared<FakeHaptics>();
    BellNavigator navigator;
    std::unique_ptr<QWidget> page;
};

}  // namespace nimbara::test
