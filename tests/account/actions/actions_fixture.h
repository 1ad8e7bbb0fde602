#pragma once

// The account actions on a page that sits under the account holder, against the
// simulator, with a recording navigator.

#include "account/state/account_fixture.h"
#include "app/account/actions/account_actions.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/feedback/message_strip.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/provider_scope.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace nimbara::test {

inline const QString kMemberEmail = QStringLiteral("member@nimbara.test");
inline const QString kMemberSecret = QStringLiteral("password123");
inline const QString kUsernameAccount = QStringLiteral("operator01");
inline const QString kUsernameSecret = QStringLiteral("operator-pass");

class RecordingNavigator final : public AppNavigator {
public:
    void go(const QString& location) override { visited.append(location); }
    QCoro::Task<QVariant> push(const QString& location) override {
        visited.append(QStringLiteral("push ") + location);
        co_return QVariant();
    }
    bool pop(const QVariant& result) override {
        if (!poppable) return false;
        popped.append(result);
        return true;
    }
    bool canPop() const override { return poppable; }
    QString location() const override { return visited.isEmpty() ? QString() : visited.back(); }
    QWidget* rootContext() const override { return nullptr; }

    QStringList visited;
    QVariantList popped;
    bool poppable = false;
};

class ActionsFixture : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The tap throttles remember the monotonic clock across tests; start each
        // test well past the last one.
        static qint64 offset = 0;
        offset += 3'600'000;
        time.clock.advance(offset);
        makeHolders();
        page = std::make_unique<QWidget>();
        ProviderScope::attach(page.get(), holder.get());
        AppNavigator::setInstance(&navigator);
    }

    void TearDown() override {
        AppNavigator::setInstance(nullptr);
        page.reset();
        AccountFixture::TearDown();
    }

    // The text of the message shown over the page, empty when none.
    QString shown() const {
        const MessageStrip* strip = ZizMessenger::visibleMessage(page.get());
        return strip ? strip->message() : QString();
    }
    std::optional<ZizMessengerType> shownKind() const {
        const MessageStrip* strip = ZizMessenger::visibleMessage(page.get());
        if (!strip) return std::nullopt;
        return strip->kind();
    }

    // Signs in through the action; the navigation it makes is forgotten.
    bool signInMember() { return signInWith(kMemberEmail, kMemberSecret); }
    bool signInUsername() { return signInWith(kUsernameAccount, kUsernameSecret); }
    bool signInWith(const QString& identifier, const QString& password) {
        const bool ok = run(AccountActions::signIn(page.get(), identifier, password));
        navigator.visited.clear();
        return ok;
    }

    // Lets every short pause run out (message timers excluded).
    void passTime(qint64 ms) {
        time.clock.advance(ms);
        settle(10);
    }

    // Until the account holder's work is over.
    void waitIdle() {
        drive(time, [](ActionsFixture* self) -> QCoro::Task<bool> {
            co_await TimeSource::instance().sleep(20);
            for (int i = 0; i < 200 && self->holder->busy(); ++i) co_await TimeSource::instance().sleep(10);
            co_return true;
        }(this));
    }

    // The answer to the next request to `path` waits until the test lets it through.
    void holdRequest(const char* method, const QString& path) {
        sim.hold(QString::fromLatin1(method), sim::Simulator::api(path));
    }

    // The person leaves `screen` while its operation waits (by default on a held
    // request); then the answer comes. It still reaches the account holder, but
    // nothing is shown or opened for the page that went.
    template <typename Screen>
    void leaveWhileItWaits(Screen*& screen, const std::function<bool()>& waiting = {},
                           const std::function<void()>& answer = {}) {
        const bool waits = spinUntil(waiting ? waiting : std::function<bool()>([this] { return sim.heldAnswers() == 1; }));
        ASSERT_TRUE(waits) << "the operation waits";
        navigator.visited.clear();
        const QString before = shown();  // a message of an earlier step may still show
        delete screen;
        screen = nullptr;
        if (answer)
            answer();
        else
            sim.release();
        waitIdle();
        passTime(AccountActions::kLeaveDelayMs + 1'000);
        EXPECT_TRUE(navigator.visited.isEmpty()) << navigator.visited.join(u' ').toStdString();
        EXPECT_TRUE(shown().isEmpty() || shown() == before) << shown().toStdString();
    }

    std::unique_ptr<QWidget> page;
    RecordingNavigator navigator;
};

}  // namespace nimbara::test
