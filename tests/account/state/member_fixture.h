#pragma once

// The simulator's member account signed in, and the helpers the tests of the
// shop's, wallet's and referral figures share.

#include "account_fixture.h"

namespace nimbara::test {

class MemberFixture : public AccountFixture {
protected:
    static inline const QString kMember = QStringLiteral("member@nimbara.test");
    static inline const QString kMemberPassword = QStringLiteral("password123");
    static inline const QString kOperator = QStringLiteral("operator01");
    static inline const QString kOperatorPassword = QStringLiteral("operator-pass");

    // The member signed in (the holders made first when there are none yet).
    ApiProvider& signedIn() {
        auto& h = holder ? *holder : makeHolders();
        EXPECT_TRUE(run(h.login(kMember, kMemberPassword)));
        settle();
        return h;
    }
    // Lets what a load started without waiting for it end (answers held on purpose
    // stay held). It waits for the answers themselves, however long a loaded machine
    // takes: a test that counts requests or moves the clock while one is on its way
    // sees it in its next step. What the answers set off (a load that follows one) is
    // waited for too.
    void settle() {
        const auto quiet = [this] { return (!holder || !holder->noticesLoading()) && networkSettled(&sim); };
        for (int round = 0; round < 100; ++round) {
            if (!spinUntil(quiet)) {
                ADD_FAILURE() << "the network never settled";
                return;
            }
            drainEvents();
            if (quiet()) return;
        }
        ADD_FAILURE() << "the loads never stopped starting others";
    }
    State::Account& member() { return *serviceState().findByEmail(kMember); }
    void script(const char* method, const QString& path, sim::ScriptedAnswer answer) {
        sim.script(QString::fromLatin1(method), sim::Simulator::api(path), std::move(answer));
    }
    void hold(const char* method, const char* path) {
        sim.hold(QString::fromLatin1(method), sim::Simulator::api(QString::fromLatin1(path)));
    }
    void waitHeld(int count) { ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == count; })); }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(time.clock.wallMs(), Qt::UTC); }
};

}  // namespace nimbara::test
