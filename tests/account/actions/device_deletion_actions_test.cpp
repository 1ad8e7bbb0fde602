/*
 * Runs the device, sign-out and account deletion actions against the simulator and checks each
 * from several sides: the result, the message over the page, the recorded navigation, the number
 * of requests and the service's own records. Signing in through the fixture clears the recorded
 * navigation, so a later "/profile" comes from the action under test. Request counts show which
 * refusals are made locally and which come from the service.
 */
#include "actions_fixture.h"

#include "app/catalogue/app_localizations.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace nimbara::test {
namespace {

class DeviceAndDeletionActions : public ActionsFixture {
protected:
    // The same message catalogue the actions use, so these expectations follow a change of
    // wording.
    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);

    // Searches the holder's list as last loaded and returns a copy, which stays usable after the
    // list changes. A null value means no such device.
    Json deviceWithSerial(const QString& serial) const {
        for (const Json& device : holder->devices())
            if (device.value("serial", std::string()) == serial.toStdString()) return device;
        return Json();
    }
};

TEST_F(DeviceAndDeletionActions, RemovingDevices) {
    ASSERT_TRUE(signInMember());
    // The second device is added on the service's side only; the holder learns of it through
    // loadDevices below.
    auto* account = serviceState().findByEmail(kMemberEmail);
    serviceState().attachDevice(*account, QStringLiteral("Laptop"), QStringLiteral("other-serial"),
                                QStringLiteral("linux 6.1"));
    run(holder->loadDevices());
    ASSERT_FALSE(deviceWithSerial(QStringLiteral("other-serial")).is_null());

    // This computer is refused here, without a request.
    const Json current = deviceWithSerial(device->info.serial);
    ASSERT_TRUE(current.value("is_current", false));
    EXPECT_FALSE(run(AccountActions::removeDevice(page.get(), current)));
    EXPECT_EQ(shown(), QStringLiteral("The current device cannot be removed"));
    EXPECT_EQ(hits("DELETE", "/device/other-serial"), 0);

    EXPECT_FALSE(run(AccountActions::removeDevice(page.get(), Json{{"name", "no serial"}})));
    EXPECT_EQ(shown(), QStringLiteral("Device ID not found"));

    EXPECT_TRUE(run(AccountActions::removeDevice(page.get(), deviceWithSerial(QStringLiteral("other-serial")))));
    EXPECT_EQ(shown(), t->deviceRemoved());
    // The test does not reload the list, so the removal itself must have brought the holder up to
    // date.
    EXPECT_TRUE(deviceWithSerial(QStringLiteral("other-serial")).is_null());

    // A device the service no longer knows: its refusal is shown.
    EXPECT_FALSE(run(AccountActions::removeDevice(page.get(), Json{{"serial", "gone-serial"}})));
    EXPECT_EQ(shown(), QStringLiteral("Device not found"));

    // A number as the serial is sent with all its digits, also beyond 63 bits.
    run(AccountActions::removeDevice(page.get(), Json{{"serial", std::numeric_limits<std::uint64_t>::max()}}));
    // The value is 2^64 - 1. As a signed 64-bit number it would become -1, and as a double it
    // would round to ...616, so only an unsigned conversion gives this path.
    EXPECT_EQ(hits("DELETE", "/device/18446744073709551615"), 1);
}

TEST_F(DeviceAndDeletionActions, SignOutConfirmedTwiceSignsOutOnce) {
    ASSERT_TRUE(signInMember());
    // Started but not awaited, so the second call arrives while the first is under way and has to
    // return false.
    auto first = launch(AccountActions::confirmLogout(page.get(), false));
    EXPECT_FALSE(run(AccountActions::confirmLogout(page.get(), false)));
    // The pointer is passed as a parameter because a coroutine copies its parameters into its own
    // frame, while captures stay behind in the lambda object.
    drive(time, [](std::shared_ptr<Running<bool>> r) -> QCoro::Task<bool> {
        while (!r->done) co_await TimeSource::instance().sleep(10);
        co_return true;
    }(first));
    EXPECT_TRUE(*first->result);
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(shown(), t->loggedOutSuccessfully());
    // The whole list is compared, so a second sign-out that navigated again would fail here.
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/profile")});
}

TEST_F(DeviceAndDeletionActions, AGuestIsOnlySignedOutHere) {
    ASSERT_TRUE(run(holder->createGuestSilently()));
    ASSERT_TRUE(holder->isGuest());
    // Taken as a baseline: the check below asks that the number has not grown, whatever the setup
    // sent.
    const int deletes = hits("POST", "/auth/delete");
    run([](QWidget* p) -> QCoro::Task<bool> {
        co_await AccountActions::deleteAsGuest(p);
        co_return true;
    }(page.get()));
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(hits("POST", "/auth/delete"), deletes);
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/profile")});
}

TEST_F(DeviceAndDeletionActions, DeletingAnEmailAccountWithTheMailedCode) {
    ASSERT_TRUE(signInMember());
    // An empty password is caught before any request; the wrong one below is tried in earnest and
    // leaves the account signed in.
    EXPECT_EQ(run(AccountActions::continueDeletion(page.get(), QString())), AccountActions::DeletionStep::stay);
    EXPECT_EQ(shown(), t->enterPasswordHint());
    EXPECT_EQ(hits("POST", "/auth/delete"), 0);

    EXPECT_EQ(run(AccountActions::continueDeletion(page.get(), QStringLiteral("wrong-password"))),
              AccountActions::DeletionStep::stay);
    EXPECT_EQ(shownKind(), ZizMessengerType::error);
    EXPECT_TRUE(holder->isSignedIn());

    EXPECT_EQ(run(AccountActions::continueDeletion(page.get(), kMemberSecret)), AccountActions::DeletionStep::codeStep);
    const QString code = lastCode(kMemberEmail);
    // The steps before have already sent requests, so the five-digit code is checked against this
    // count. It must be turned down without another one.
    const int sent = hits("POST", "/auth/delete");
    EXPECT_EQ(run(AccountActions::verifyAndDelete(page.get(), kMemberSecret, QStringLiteral("12345"))),
              AccountActions::CodeOutcome::incomplete);
    EXPECT_EQ(hits("POST", "/auth/delete"), sent);

    // Picks a code sure to be wrong: 000000, or 111111 in case the mailed code is 000000 itself.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(run(AccountActions::verifyAndDelete(page.get(), kMemberSecret, wrong)),
              AccountActions::CodeOutcome::invalidCode);
    EXPECT_EQ(shown(), QStringLiteral("Invalid verification code"));
    EXPECT_TRUE(holder->isSignedIn());

    EXPECT_EQ(run(AccountActions::resendDeleteCode(page.get(), kMemberSecret)), true);
    EXPECT_EQ(shown(), t->verificationCodeSent());
    // Read again, since the resend may have issued a different code from the first mail.
    const QString resent = lastCode(kMemberEmail);

    EXPECT_EQ(run(AccountActions::verifyAndDelete(page.get(), kMemberSecret, resent)), AccountActions::CodeOutcome::done);
    EXPECT_EQ(shown(), t->accountDeletedSuccess());
    // Nothing has cleared the list since the sign-in, so this also proves that the failed attempts
    // and the resend navigated nowhere.
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/profile")});
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_FALSE(serviceState().findByEmail(kMemberEmail));
    // Neither the password nor the code that worked may turn up in the log.
    EXPECT_FALSE(logText.contains(kMemberSecret));
    EXPECT_FALSE(logText.contains(resent));
}

TEST_F(DeviceAndDeletionActions, AUsernameAccountIsDeletedWithoutACode) {
    ASSERT_TRUE(signInUsername());
    EXPECT_EQ(run(AccountActions::continueDeletion(page.get(), QStringLiteral("wrong-password"))),
              AccountActions::DeletionStep::stay);
    EXPECT_TRUE(holder->isSignedIn());
    // With no mail address to send a code to, the right password alone completes the deletion, and
    // the step is `deleted` where the email account got `codeStep`.
    EXPECT_EQ(run(AccountActions::continueDeletion(page.get(), kUsernameSecret)), AccountActions::DeletionStep::deleted);
    EXPECT_EQ(shown(), t->accountDeletedSuccess());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/profile")});
    EXPECT_FALSE(serviceState().findByUsername(kUsernameAccount));
}

}  // namespace
}  // namespace nimbara::test
