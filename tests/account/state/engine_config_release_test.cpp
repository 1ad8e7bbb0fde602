// The engine configuration the host and the system keep goes with the account: sign-out
// and account deletion ask the host to remove it; a sign-out or deletion that did not
// happen does not.
#include "account_fixture.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

const QString kMember = QStringLiteral("member@nimbara.test");
const QString kPassword = QStringLiteral("password123");

class EngineConfigRelease : public AccountFixture {
protected:
    bool signIn(const QString& who = kMember, const QString& password = kPassword) {
        return run(holder->login(who, password, QStringLiteral("Login failed")));
    }
    // Calls reach the host through its channel, on the event loop.
    int asked() {
        drainEvents();
        return host.callsOf(QStringLiteral("clearZizConfig"));
    }
};

}  // namespace

TEST_F(EngineConfigRelease, SignOutAndDeletionAskTheHostToRemoveIt) {
    makeHolders();
    // A host that cannot do it leaves the sign-out as it is.
    host.fail(QStringLiteral("clearZizConfig"));
    ASSERT_TRUE(signIn());
    EXPECT_EQ(asked(), 0);
    const Json answer = run(holder->logout());
    EXPECT_EQ(answer["code"], 0);
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(asked(), 1);

    host.answer(QStringLiteral("clearZizConfig"), true);
    ASSERT_TRUE(signIn());
    EXPECT_FALSE(run(holder->deleteEmailAccount(QStringLiteral("999999"), kPassword)));  // refused: the account stays
    EXPECT_EQ(asked(), 1);
    run(holder->sendDeleteAccountCode(kPassword));
    EXPECT_TRUE(run(holder->deleteEmailAccount(lastCode(kMember), kPassword)));
    EXPECT_EQ(asked(), 2);

    ASSERT_TRUE(signIn(QStringLiteral("operator01"), QStringLiteral("operator-pass")));
    EXPECT_TRUE(run(holder->deleteUsernameAccount(QStringLiteral("operator-pass"))));
    EXPECT_EQ(asked(), 3);
}
