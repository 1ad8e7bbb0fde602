// The stored session, sign-in, registration, the silent guest account, password
// reset and account deletion, against the simulator's service.
#include "account_fixture.h"

#include "app/account/state/auth_calls.h"
#include "platform/secretstore/owner_only_file_secret_store.h"
#include "support/full_disk.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

// These tests drive sign-in, registration, password reset and deletion through the ApiProvider
// holder or the calls beneath it, then compare the places a session lives: the service's memory,
// the token in the secret store and the user record in the preferences. startProcess() plays a
// restart, after which the service has just what was stored. A test calls makeHolders() before it
// touches `holder`, and again to go on with a holder after a restart. Simulator scripts and hit
// counts show which requests a step made and how it takes a failure.
const QString kTokenKey = QStringLiteral("torvane.nimbara.v1.auth_token");

class SessionTest : public AccountFixture {
protected:
    // Runs the holder's login to its end, so `holder` must exist. "Login failed" is the text for a
    // failure that brings no message of its own; a refusal by the service shows the service's
    // text.
    bool signIn(const QString& who = kMember, const QString& password = kMemberPassword) {
        return run(holder->login(who, password, QStringLiteral("Login failed")));
    }
    // Looks up the latest recorded request for the method and path, so read it before the same
    // call is made again. No such request gives nullopt, which callers assert against before they
    // read a field.
    std::optional<Json> body(const char* method, const char* path) {
        const auto request = sim.lastRequest(QString::fromLatin1(method), sim::Simulator::api(QString::fromLatin1(path)));
        if (!request) return std::nullopt;
        return request->json();
    }
};

}  // namespace

TEST_F(SessionTest, ARestartKeepsTheSessionWithoutARequest) {
    makeHolders();
    ASSERT_TRUE(signIn());
    const std::optional<QString> token = service->token();
    ASSERT_TRUE(token);
    const Json user = *service->user();
    // Token and user record are stored apart, the token in the secret store and the record in the
    // preferences. A restart has to bring both back.
    EXPECT_EQ(secrets->values[kTokenKey], *token);
    EXPECT_FALSE(filesText().contains(*token));  // only the secret store holds it

    // Sign-in made requests of its own. Dropping them here lets the zero at the end stand for the
    // restart and the new holders alone.
    sim.clearRecords();
    startProcess();
    EXPECT_EQ(service->token(), token);
    EXPECT_EQ(service->user(), user);
    EXPECT_TRUE(service->sessionRestored());
    EXPECT_EQ(client->token(), token);
    auto& restored = makeHolders();
    EXPECT_TRUE(restored.isSignedIn());
    EXPECT_TRUE(restored.isRestoredSession());
    ASSERT_TRUE(restored.user());
    EXPECT_EQ((*restored.user())["id"], user["id"]);
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(SessionTest, ARestartWithTheOwnerOnlyFileKeepsTheSessionAndNoOtherFileHoldsTheToken) {
    // The store's file lies under `home`, so the scan at the end of the test meets it along with
    // the other files. Both runs below share this one object.
    auto file = std::make_shared<OwnerOnlyFileSecretStore>(home.filePath(QStringLiteral("data/nimbara/secrets")));
    secrets.reset();
    // This process keeps its secrets in the file.
    dropProcess();
    // Builds by hand a process that uses the file store. Storage is initialised last, because the
    // restore needs the token from `file` and the user record from the preference store attached
    // just before it.
    Preferences::resetForTesting(prefsDir());
    prefs = test::await(Preferences::open());
    client = std::make_unique<ApiClient>();
    client->setEndpointSource(endpoint);
    service = std::make_unique<ApiService>(*client);
    service->setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
    test::await(StoredSession::initializeStorage(*service, file));
    makeHolders();
    ASSERT_TRUE(signIn());
    const QString token = *service->token();

    // The second run gets new preferences, client and service. What carries the session over is
    // the files on disk and the shared `file` store.
    dropProcess();
    Preferences::resetForTesting(prefsDir());
    prefs = test::await(Preferences::open());
    client = std::make_unique<ApiClient>();
    client->setEndpointSource(endpoint);
    service = std::make_unique<ApiService>(*client);
    service->setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
    test::await(StoredSession::initializeStorage(*service, file));
    EXPECT_EQ(service->token(), token);
    EXPECT_TRUE(service->sessionRestored());

    // Hidden files and subfolders are included, so a copy of the token under a dot name would be
    // found too.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Compares two truths, so it fails both ways: when another file holds the token, and when
        // the secret file lacks it.
        EXPECT_EQ(f.readAll().contains(token.toUtf8()), f.fileName() == file->filePath()) << f.fileName().toStdString();
    }
}

TEST_F(SessionTest, RestoreNeedsAReadableUserAndTheSameToken) {
    struct Case {
        const char* name;
        std::optional<QString> storedToken;
        std::optional<QString> storedUser;
        std::optional<QString> heldToken;
        // Whether the session is taken up in memory, which needs a readable record, a token that
        // is not empty and no different token already held.
        bool restored;
        // Whether the preferences still have the record afterwards. This is separate from
        // `restored`: an empty token restores nothing but leaves the readable record, while "{not
        // json" is removed. With no stored user it is false because there was nothing to keep.
        bool userKept;
    };
    const QString user = QStringLiteral(R"({"id":"7","email":"a@b.test","status":"active"})");
    const Case cases[] = {
        {"complete", QStringLiteral("t1"), user, std::nullopt, true, true},
        {"empty token", QString(), user, std::nullopt, false, true},
        {"no stored user", QStringLiteral("t1"), std::nullopt, std::nullopt, false, false},
        {"a user that is not JSON", QStringLiteral("t1"), QStringLiteral("{not json"), std::nullopt, false, false},
        {"a user that is not a map", QStringLiteral("t1"), QStringLiteral("[1]"), std::nullopt, false, false},
        {"another token already held", QStringLiteral("t1"), user, QStringLiteral("t2"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored token and record outlive startProcess(), so a row first wipes what the row
        // before it left.
        secrets->values.clear();
        if (c.storedToken) secrets->values[kTokenKey] = *c.storedToken;
        if (c.storedUser)
            test::await(prefs->setString(prefkeys::currentUser, *c.storedUser));
        else
            test::await(prefs->remove(prefkeys::currentUser));
        startProcess();
        // startProcess() has already restored "t1" in this row. The steps below take that session
        // out of memory, leave its record in the preferences, hold "t2" and run the restore again,
        // which must then leave "t2" without a user.
        if (c.heldToken) {
            // Another session was made before the restore ran.
            service->setUserQuietly(std::nullopt);
            service->forgetRestoredUser();
            service->setToken(c.heldToken);
            StoredSession::restoreSession(*service);
        }
        EXPECT_EQ(service->sessionRestored(), c.restored);
        // The user in memory follows `restored`, not `userKept`: a record may stay stored while
        // nobody is signed in.
        EXPECT_EQ(service->user().has_value(), c.restored);
        EXPECT_EQ(prefs->contains(prefkeys::currentUser), c.userKept);
    }
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(SessionTest, ATokenLeftInThePreferenceFileMovesToTheSecretStore) {
    // The token is put where the preferences once kept it, beside a small record with just an id
    // and a status. The same start that moves the token must also restore the session from it.
    test::await(prefs->setString(prefkeys::authToken, QStringLiteral("legacy-token")));
    test::await(prefs->setString(prefkeys::currentUser, QStringLiteral(R"({"id":"7","status":"active"})")));
    startProcess();
    EXPECT_EQ(secrets->values[kTokenKey], QStringLiteral("legacy-token"));
    // Moving means the old copy goes. Leaving it would keep the token readable in the preference
    // file.
    EXPECT_FALSE(prefs->contains(prefkeys::authToken));
    EXPECT_EQ(service->token(), QStringLiteral("legacy-token"));
    EXPECT_TRUE(service->sessionRestored());
    EXPECT_FALSE(filesText().contains(QStringLiteral("legacy-token")));
}

TEST_F(SessionTest, TheCheckOfARestoredSessionFallsBackOnlyUntilTheServiceRefuses) {
    makeHolders();
    ASSERT_TRUE(signIn());
    const QString token = *service->token();
    startProcess();
    makeHolders();

    // The service cannot be reached: the restored session stands.
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/user")),
               sim::ScriptedAnswer::envelope(503, QStringLiteral("Maintenance"), std::nullopt, 503));
    // True although the service answered 503: a failure to get through is no verdict on the token,
    // so the restored user stands. This has to come before the revocation, which leaves no user to
    // fall back on.
    EXPECT_TRUE(run(holder->refreshSession()));
    EXPECT_TRUE(holder->isSignedIn());

    // The service refuses it: the user goes, the token stays.
    serviceState().revokeWhere(serviceState().findByEmail(kMember)->id, std::nullopt);
    // The scripted 503 is used up, so this request reaches the simulator's own check, which
    // refuses the revoked token.
    EXPECT_FALSE(run(holder->refreshSession()));
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(service->token(), token);
    EXPECT_FALSE(prefs->contains(prefkeys::currentUser));
    EXPECT_EQ(secrets->values[kTokenKey], token);
}

TEST_F(SessionTest, SignInSendsTheIdentifierAsEmailOrUsername) {
    makeHolders();
    struct Case {
        const char* name;
        QString identifier;
        QString password;
        const char* sentKey;
        const char* absentKey;
    };
    const Case cases[] = {
        {"e-mail with blanks", QStringLiteral("  member@nimbara.test "), kMemberPassword, "email", "username"},
        {"username", QStringLiteral("operator01"), QStringLiteral("operator-pass"), "username", "email"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(signIn(c.identifier, c.password));
        const auto sent = body("POST", "/auth/login");
        ASSERT_TRUE(sent);
        EXPECT_EQ(QString::fromStdString((*sent)[c.sentKey].get<std::string>()), c.identifier.trimmed());
        EXPECT_FALSE(sent->contains(c.absentKey));
        // The device's serial and system travel with the sign-in, whichever way the account is
        // named.
        EXPECT_EQ(QString::fromStdString((*sent)["serial"].get<std::string>()), device->info.serial);
        EXPECT_EQ(QString::fromStdString((*sent)["system"].get<std::string>()), QStringLiteral("linux 6.1"));
        EXPECT_TRUE(holder->isSignedIn());
        EXPECT_TRUE(holder->busy() == false);
        // Signs out locally so that the next row starts without a session.
        run(holder->logout(true));
    }

    EXPECT_FALSE(signIn(kMember, QStringLiteral("wrong-password")));
    // The service's own message wins over the "Login failed" text that signIn() passes in.
    EXPECT_EQ(holder->lastError(), QStringLiteral("Invalid credentials"));
}

TEST_F(SessionTest, SignInWithoutAnEndpointSaysWhyAndSendsNothing) {
    makeHolders();
    endpoint->url.reset();
    DiscoveryFailureTexts texts;
    // Numbered texts let lastError() tell which entry of the table was picked.
    for (int i = 0; i < 6; ++i) texts.texts[static_cast<std::size_t>(i)] = QStringLiteral("reason %1").arg(i);
    endpoint->failure = DiscoveryFailure{DiscoveryFailureReason::githubBlocked, std::nullopt};
    EXPECT_FALSE(run(holder->login(kMember, kMemberPassword, QStringLiteral("failed"), QStringLiteral("connecting"), texts)));
    // githubBlocked picks index 3. Below, with no failure recorded, the pick is the last entry,
    // index 5. In both cases it replaces the plain "failed" passed to login().
    EXPECT_EQ(holder->lastError(), QStringLiteral("reason 3"));
    endpoint->failure.reset();
    EXPECT_FALSE(run(holder->login(kMember, kMemberPassword, QStringLiteral("failed"), QStringLiteral("connecting"), texts)));
    EXPECT_EQ(holder->lastError(), QStringLiteral("reason 5"));
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(SessionTest, AProfileThatDoesNotArriveKeepsTheNewToken) {
    makeHolders();
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/user")),
               sim::ScriptedAnswer::envelope(502, QStringLiteral("Bad gateway"), std::nullopt, 502).repeat(0));
    // Calls AuthCalls directly because the holder would reduce the answer to a bool, and the code
    // is what is checked here. The sign-in itself succeeds; it is the profile request after it
    // that gets the 502.
    const Json answer = run(AuthCalls::login(*service, kMember, kMemberPassword));
    EXPECT_EQ(answer["code"], 500);
    ASSERT_TRUE(service->token());
    // The token reached the secret store although the call as a whole failed, so the session can
    // still be checked later.
    EXPECT_EQ(secrets->values[kTokenKey], *service->token());
    EXPECT_TRUE(prefs->contains(prefkeys::authTokenTimestamp));
    // The count of running authentication calls has to come back to zero on the failing path as
    // well, or the service would go on looking busy with one.
    EXPECT_EQ(service->authOperations(), 0);
}

TEST_F(SessionTest, RegistrationWithAMailedCodeAndAReferrer) {
    makeHolders();
    const QString email = QStringLiteral("new.user@nimbara.test");
    EXPECT_TRUE(run(holder->sendRegisterCode(email, QStringLiteral("secret-pass-1"))));
    ASSERT_EQ(serviceState().mailbox[email].size(), 1u);
    // Asking for the code uses the registration path too, but it must not sign anybody in.
    EXPECT_FALSE(holder->isSignedIn());

    // A wrong code is the service's refusal.
    EXPECT_FALSE(run(holder->registerAccount(email, QStringLiteral("secret-pass-1"), QStringLiteral("000000"))));
    EXPECT_EQ(holder->lastError(), QStringLiteral("Invalid verification code"));

    const QString referrer = serviceState().findByEmail(kMember)->referralCode;
    // The refused attempt above did not use up the mailed code, so the same one still registers
    // the account.
    EXPECT_TRUE(run(holder->registerAccount(email, QStringLiteral("secret-pass-1"), lastCode(email), referrer)));
    const auto sent = body("POST", "/auth/register");
    ASSERT_TRUE(sent);
    EXPECT_EQ(QString::fromStdString((*sent)["referrer"].get<std::string>()), referrer);
    EXPECT_TRUE(holder->isSignedIn());
    EXPECT_EQ(holder->email(), email);
    // The request carries the referrer's code; the service turns it into the account id that is
    // compared here.
    EXPECT_EQ(serviceState().findByEmail(email)->referrerId, serviceState().findByEmail(kMember)->id);
}

TEST_F(SessionTest, RegistrationWithAUsernameSendsNoEmail) {
    makeHolders();
    // Both an e-mail address and a username are passed. The username wins, and the address is left
    // out of the body.
    EXPECT_TRUE(run(holder->registerAccount(QStringLiteral("ignored@nimbara.test"), QStringLiteral("secret-pass-1"),
                                            std::nullopt, std::nullopt, QStringLiteral("newuser2024"))));
    const auto sent = body("POST", "/auth/register");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->contains("email"));
    EXPECT_TRUE(holder->isUsernameAccount());
    // The same username again, now without an address, so that the refusal can be put down to the
    // name alone.
    EXPECT_FALSE(run(holder->registerAccount(std::nullopt, QStringLiteral("secret-pass-1"), std::nullopt, std::nullopt,
                                             QStringLiteral("newuser2024"))));
    EXPECT_EQ(holder->lastError(), QStringLiteral("This username is already taken"));
}

TEST_F(SessionTest, ADoneAnswerWithoutASessionIsAFailure) {
    // Code 0 without a token signs nobody in: the page stays with the failure. The
    // code request alone counts it as the code sent.
    makeHolders();
    const QString login = sim::Simulator::api(QStringLiteral("/auth/login"));
    const QString registration = sim::Simulator::api(QStringLiteral("/auth/register"));
    // An answer with data but an empty token. The id is there so that the token is the one thing
    // it lacks.
    Json emptyToken = Json::object();
    emptyToken["id"] = 7;
    emptyToken["token"] = "";
    struct Case {
        const char* name;
        const QString& path;
        std::optional<Json> data;
        // A function rather than a task: a QCoro coroutine starts running as soon as it is called,
        // so the call has to wait until the row's answer is scripted.
        std::function<QCoro::Task<bool>()> call;
        const char* message;
    };
    const Case cases[] = {
        {"sign-in without data", login, std::nullopt,
         [&] { return holder->login(kMember, kMemberPassword, QStringLiteral("Login failed")); }, "Login failed"},
        {"registration without data", registration, std::nullopt,
         [&] {
             return holder->registerAccount(std::nullopt, QStringLiteral("secret-pass-1"), std::nullopt, std::nullopt,
                                            QStringLiteral("nodata2024"));
         },
         "Registration failed"},
        {"registration with an empty token", registration, emptyToken,
         [&] {
             return holder->registerAccount(QStringLiteral("new.user@nimbara.test"), QStringLiteral("secret-pass-1"),
                                            QStringLiteral("123456"));
         },
         "Registration failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.script(QStringLiteral("POST"), c.path, sim::ScriptedAnswer::envelope(0, QStringLiteral("OK"), c.data));
        // Hits on /user so far. The same count after the call shows that no profile was asked for
        // without a token to ask with.
        const int asked = hits("POST", "/user");
        EXPECT_FALSE(run(c.call()));
        EXPECT_EQ(holder->lastError(), QString::fromLatin1(c.message));
        EXPECT_FALSE(holder->isSignedIn());
        EXPECT_EQ(service->token(), std::nullopt);
        EXPECT_EQ(hits("POST", "/user"), asked);
        EXPECT_FALSE(secrets->values.count(kTokenKey));
    }
    // The raw answers carry a failure code.
    sim.script(QStringLiteral("POST"), login, sim::ScriptedAnswer::envelope(0, QStringLiteral("OK")));
    EXPECT_NE(run(AuthCalls::login(*service, kMember, kMemberPassword))["code"], 0);

    // The same empty answer on the same path that failed a registration above. For a code request
    // it is a success, as no session is expected from it.
    sim.script(QStringLiteral("POST"), registration, sim::ScriptedAnswer::envelope(0, QStringLiteral("OK")));
    EXPECT_TRUE(run(holder->sendRegisterCode(QStringLiteral("code.only@nimbara.test"), QStringLiteral("secret-pass-1"))));
}

TEST_F(SessionTest, TheSilentGuestAccount) {
    makeHolders();
    EXPECT_TRUE(run(holder->createGuestSilently()));
    EXPECT_TRUE(holder->isGuest());
    const QString guestToken = *service->token();

    // With a session held it stands down without a request.
    sim.clearRecords();
    // True here means that a session is there, not that a guest was made: the hit count stays at
    // zero and the token is unchanged.
    EXPECT_TRUE(run(holder->createGuestSilently()));
    EXPECT_EQ(hits("POST", "/auth/register"), 0);
    EXPECT_EQ(service->token(), guestToken);

    // While the tunnel is up it is not even tried.
    run(holder->logout(true));
    // The guest was signed out first, so the tunnel, not a held session, is what stops the
    // attempt. Unlike the case above, this one ends as false.
    tunnel(QStringLiteral("STARTED"));
    EXPECT_FALSE(run(holder->createGuestSilently()));
    EXPECT_EQ(hits("POST", "/auth/register"), 0);
}

TEST_F(SessionTest, TheGuestAccountStandsDownWhenASignInWins) {
    makeHolders();
    // The guest registration is slow; a sign-in finishes meanwhile.
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/auth/register")),
               sim::ScriptedAnswer::respond(sim::SimResponse::envelope(0, QStringLiteral("ok"),
                                                                       Json::parse(R"({"id":1,"token":"guest-token"})")))
                   .after(150));
    auto guest = launch(holder->createGuestSilently());
    // The registration must be on its way before the sign-in starts. Otherwise the guest call
    // could find the member's session and end without the race tested here.
    ASSERT_TRUE(spinUntil([&] { return hits("POST", "/auth/register") == 1; }));
    ASSERT_TRUE(signIn());
    const QString memberToken = *service->token();
    ASSERT_TRUE(spinUntil([&] { return guest->done; }));
    // The guest call reports success because a session exists, though not its own: "guest-token"
    // arrives late and is dropped in favour of the member's token.
    EXPECT_TRUE(*guest->result);
    EXPECT_EQ(service->token(), memberToken);
    EXPECT_FALSE(holder->isGuest());
    // The result alone would be true for a created guest too, so the log line confirms which way
    // the call ended.
    EXPECT_TRUE(logText.contains(QStringLiteral("[ApiProvider] Silent guest bootstrap stood down")));
}

TEST_F(SessionTest, AnAuthenticationCallIsBusyFromTheTunnelStopOn) {
    // A stop takes up to 2 s; the pages refuse a second tap only while the holder
    // is busy, so it is busy before the stop, not after it.
    makeHolders();
    struct Case {
        const char* name;
        const char* path;
        std::function<QCoro::Task<bool>(ApiProvider&)> call;
    };
    const Case cases[] = {
        {"sign-in", "/auth/login", [](ApiProvider& h) { return h.login(kMember, kMemberPassword); }},
        {"registration code", "/auth/register",
         [](ApiProvider& h) {
             return h.sendRegisterCode(QStringLiteral("fresh@nimbara.test"), QStringLiteral("secret-pass-1"));
         }},
        {"registration", "/auth/register",
         [](ApiProvider& h) {
             return h.registerAccount(std::nullopt, QStringLiteral("secret-pass-1"), std::nullopt, std::nullopt,
                                      QStringLiteral("freshuser2024"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tunnel(QStringLiteral("STARTED"));
        // Counters run on from row to row, so a row compares with its own starting values.
        const int stops = host.callsOf(QStringLiteral("stopZiz"));
        const int sent = hits("POST", c.path);
        auto running = launch(c.call(*holder));
        ASSERT_TRUE(spinUntil([&] { return host.callsOf(QStringLiteral("stopZiz")) > stops; }));
        EXPECT_TRUE(holder->busy());
        // At this moment the stop has been asked for and the request has not gone out, which is
        // the gap in which a second tap must find the holder busy.
        EXPECT_EQ(hits("POST", c.path), sent);
        driveToEnd(time, running);
        EXPECT_TRUE(*running->result);
        EXPECT_FALSE(holder->busy());
        // Exactly one more request than before, sent after the stop.
        EXPECT_EQ(hits("POST", c.path), sent + 1);
        // The registration code row signs nobody in, so there is not a session to end in every
        // row.
        if (holder->isSignedIn()) run(holder->logout(true));
        tunnel(QStringLiteral("STOPPED"));
    }
}

TEST_F(SessionTest, ARecordThatIsNotTheStoredTokensSessionIsNotRestored) {
    // A stop between the two writes of a new session leaves the new token beside the
    // record of the session before: restoring them together would show one account
    // and send another's token.
    makeHolders();
    ASSERT_TRUE(signIn());
    // Imitates the stop between the two writes: the record is still the member's, while the secret
    // store already has the token of another session.
    secrets->values[kTokenKey] = QStringLiteral("the-next-session-token");
    startProcess();
    EXPECT_EQ(service->user(), std::nullopt);
    EXPECT_FALSE(service->sessionRestored());
    // The mismatched record is removed, so a later start cannot pair it with this token either.
    EXPECT_FALSE(prefs->contains(prefkeys::currentUser));
    EXPECT_EQ(secrets->values[kTokenKey], QStringLiteral("the-next-session-token"));  // kept for the check
    auto& h = makeHolders();
    EXPECT_FALSE(h.isSignedIn());
    // The session check asks the service whose token it is.
    EXPECT_TRUE(run(h.refreshSession()));
    EXPECT_EQ(service->token(), QStringLiteral("the-next-session-token"));
    // The user now comes from the service's answer for the token; the member's old record must not
    // show through.
    EXPECT_NE(h.email(), std::optional<QString>(kMember));

    // Nor does another session's record stand in for the service when the check
    // cannot get through: a sign-in whose profile did not arrive keeps only its
    // token, beside the record of the account before.
    run(h.logout(true));
    ASSERT_TRUE(signIn());
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/user")),
               sim::ScriptedAnswer::envelope(502, QStringLiteral("Bad gateway"), std::nullopt, 502));
    // Leaves the operator's token beside the member's record. The member's sign-in just above was
    // needed to put that record back.
    EXPECT_EQ(run(AuthCalls::login(*service, QStringLiteral("operator01"), QStringLiteral("operator-pass")))["code"], 500);
    const QString operatorToken = *service->token();
    endpoint->url.reset();  // no endpoint: the request cannot be made at all
    // A check that cannot get through kept the restored session in the fallback test, but there
    // the record belonged to the token. Here it does not, so the result is false and no user
    // appears.
    EXPECT_FALSE(run(h.refreshSession()));
    EXPECT_EQ(service->user(), std::nullopt);
    EXPECT_EQ(service->token(), operatorToken);
    EXPECT_FALSE(prefs->contains(prefkeys::currentUser));
}

TEST_F(SessionTest, TheTokenIsStoredBeforeTheRecordThatNamesItsSession) {
    // A session that does not reach storage stays pending, the user is told once,
    // and the next write that reaches the disk stores it, token first.
    const auto disk = FullDisk::inside();
    // When this run is not on the small disk, the test is handed to runThisTestInside() and this
    // pass ends here.
    if (!disk) return FullDisk::runThisTestInside();
    // The preferences move to the disk that can be filled. The secret store of the fixture does
    // not depend on it and fails by its own flag, so the two writes can be made to fail
    // separately.
    prefsFolder = disk->folder() + QStringLiteral("/config");
    struct Case {
        const char* name;
        std::function<void(bool)> failWrites;
    };
    const Case cases[] = {
        {"token write fails", [this](bool fail) { secrets->failWrites = fail; }},
        {"record write fails", [&disk](bool fail) { fail ? disk->fill() : disk->free(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets->values.clear();
        startProcess();
        int told = 0;
        // Set after startProcess() so that it sits on the service this row signs in with. `told`
        // counts how often the user would see the message.
        service->setSessionUnsavedHandler([&told] { ++told; });
        makeHolders();
        ASSERT_TRUE(signIn());
        const QString firstToken = *service->token();
        const QString firstRecord = *prefs->getString(prefkeys::currentUser);

        c.failWrites(true);
        // Replaces the stored member session while one of the two writes fails. The sign-in still
        // succeeds, as the session is good in memory and merely unsaved.
        ASSERT_TRUE(signIn(QStringLiteral("operator01"), QStringLiteral("operator-pass")));
        const QString token = *service->token();
        const Json user = *service->user();
        ASSERT_NE(token, firstToken);
        EXPECT_TRUE(service->sessionUnsaved());
        EXPECT_EQ(told, 1);
        // The record never names a session whose token is not stored.
        if (secrets->values[kTokenKey] == firstToken) {
            // With the token write failing, the store still has the member's token, so the record
            // must still be the member's. With the record write failing, the store already has the
            // operator's token and this check is passed over.
            EXPECT_EQ(prefs->getString(prefkeys::currentUser), firstRecord);
        }
        // An ordinary settings write also retries the pending session, which is why it stands in
        // for later activity both here and after the storage recovers.
        run(settings->setThemeMode(ThemeMode::dark));  // fails too: no second message
        EXPECT_EQ(told, 1);

        c.failWrites(false);
        run(settings->setThemeMode(ThemeMode::light));
        // Lets queued work finish before the pending state and the stored token are read.
        drainEvents();
        EXPECT_FALSE(service->sessionUnsaved());
        EXPECT_EQ(secrets->values[kTokenKey], token);

        dropHolders();
        startProcess();
        // The restart reads back both halves. sessionRestored() below would be false if the record
        // belonged to a different session than the token.
        EXPECT_EQ(service->token(), token);
        ASSERT_TRUE(service->user());
        EXPECT_EQ((*service->user())["id"], user["id"]);
        EXPECT_TRUE(service->sessionRestored());
        EXPECT_TRUE(makeHolders().isSignedIn());
        run(holder->logout(true));
    }
}

TEST_F(SessionTest, ASessionWithoutADeviceLeavesNoOtherSessionsDeviceId) {
    makeHolders();
    ASSERT_TRUE(signIn());
    // The first sign-in must have stored a device id, or its absence at the end would prove
    // nothing.
    ASSERT_TRUE(prefs->contains(prefkeys::currentDeviceId));
    // The service's record of the session names no device now.
    Json record = *service->user();
    // Everything else in the record stays as it was, so the missing device is the one change the
    // refresh sees.
    record.erase("device");
    sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/user")),
               sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), record));
    EXPECT_TRUE(run(holder->refreshSession()));
    EXPECT_EQ(service->deviceId(), std::nullopt);
    // The stored id goes as well as the one in memory; otherwise the next start would bring back a
    // device this session does not have. The user record itself stays.
    EXPECT_FALSE(prefs->contains(prefkeys::currentDeviceId));
    EXPECT_TRUE(prefs->contains(prefkeys::currentUser));
}

TEST_F(SessionTest, PasswordResetWithTheMailedCode) {
    makeHolders();
    const Json asked = run(holder->sendResetCode(kMember, QStringLiteral("fresh-pass-9")));
    EXPECT_EQ(asked["success"], true);
    EXPECT_EQ(asked["message"], "Verification code sent to your email");
    // A wrong code is refused and leaves the mailed one usable for the next call.
    EXPECT_FALSE(run(holder->resetPassword(kMember, QStringLiteral("111111"), QStringLiteral("fresh-pass-9"))));
    EXPECT_EQ(holder->lastError(), QStringLiteral("Invalid verification code"));

    EXPECT_TRUE(run(holder->resetPassword(kMember, lastCode(kMember), QStringLiteral("fresh-pass-9"))));
    // The reset signs the user in by itself, with no separate login, so its token has to be stored
    // like that of a sign-in.
    ASSERT_TRUE(service->token());
    EXPECT_EQ(secrets->values[kTokenKey], *service->token());
    EXPECT_TRUE(holder->isSignedIn());
    EXPECT_EQ(service->authOperations(), 0);
    run(holder->logout(true));
    // Signing out and in again shows that the service took the new password, not just that the
    // reset gave a session.
    EXPECT_TRUE(signIn(kMember, QStringLiteral("fresh-pass-9")));

    const Json unknown = run(holder->sendResetCode(QStringLiteral("nobody@nimbara.test"), QStringLiteral("x-pass-123")));
    // This call reports through its JSON answer, so the refusal is read from there rather than
    // from lastError().
    EXPECT_EQ(unknown["success"], false);
    EXPECT_EQ(unknown["message"], "User not found");
}

TEST_F(SessionTest, SignOutAndDeletionClearEveryAccountCache) {
    makeHolders();
    // Fills caches that a sign-in alone may leave empty, so that a missing key later means it was
    // cleared. It runs again after each sign-in here because the ending before it wiped
    // everything.
    auto fill = [this] {
        test::await(settings->saveEncodedConfig(QStringLiteral("ZW5naW5l")));
        test::await(settings->saveReferralStats(Json::parse(R"({"total":3})")));
        test::await(settings->saveCommissionStats(Json::parse(R"({"sum":1})")));
        test::await(settings->saveCommissionHistory(Json::parse(R"([{"id":1}])")));
        test::await(settings->saveDownline(Json::parse(R"({"a":[]})")));
    };
    // Checks the same end state for the three endings: preferences, secret store, holder, settings
    // and the service's last good copy. `when` names the ending in a failure message.
    auto expectCleared = [this](const char* when) {
        SCOPED_TRACE(when);
        for (const QLatin1String key : {prefkeys::encodedConfig, prefkeys::cachedReferralStats,
                                        prefkeys::cachedCommissionStats, prefkeys::cachedCommissionHistory,
                                        prefkeys::cachedDownlineData, prefkeys::currentUser, prefkeys::currentDeviceId,
                                        prefkeys::userDevices, prefkeys::userBonusStatus, prefkeys::authTokenTimestamp})
            EXPECT_FALSE(prefs->contains(key)) << key.data();
        EXPECT_EQ(secrets->values.count(kTokenKey), 0u);
        EXPECT_FALSE(holder->isSignedIn());
        EXPECT_EQ(holder->user(), std::nullopt);
        EXPECT_EQ(settings->encodedConfig(), std::nullopt);
        EXPECT_FALSE(service->lastGood(ApiService::CopySlot::affiliate).has());
    };

    // Sign-out revokes this device's session at the service.
    ASSERT_TRUE(signIn());
    // Gives the device list something to clear, which fill() does not write.
    run(holder->loadDevices());
    fill();
    // Read before the sign-out, which drops it; the revocation is looked up by this value.
    const QString token = *service->token();
    const Json answer = run(holder->logout());
    EXPECT_EQ(answer["message"], "Logout successful");
    EXPECT_EQ(hits("DELETE", "/device/0F6C2A1E-3B4D-4C5E-8F70-112233445566"), 1);
    EXPECT_TRUE(serviceState().revokedTokens.count(token));
    expectCleared("sign-out");

    // An e-mail account deletes with a mailed code.
    ASSERT_TRUE(signIn());
    fill();
    const Json asked = run(holder->sendDeleteAccountCode(kMemberPassword));
    EXPECT_EQ(asked["success"], true);
    // A refused deletion leaves the account and its session in place, so the mailed code can still
    // be used on the next line.
    EXPECT_FALSE(run(holder->deleteEmailAccount(QStringLiteral("999999"), kMemberPassword)));
    EXPECT_TRUE(run(holder->deleteEmailAccount(lastCode(kMember), kMemberPassword)));
    EXPECT_EQ(serviceState().findByEmail(kMember), nullptr);
    expectCleared("e-mail account deleted");

    // A username account deletes in one step; asking it for a code sends nothing.
    ASSERT_TRUE(signIn(QStringLiteral("operator01"), QStringLiteral("operator-pass")));
    fill();
    // From here on the count covers just the refused code request, so zero means that the refusal
    // was made without asking the service.
    sim.clearRecords();
    const Json refused = run(holder->sendDeleteAccountCode(QStringLiteral("operator-pass")));
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(QString::fromStdString(refused["message"].get<std::string>()), ApiProvider::kOneStepDeletionText);
    EXPECT_EQ(sim.totalHits(), 0);
    EXPECT_TRUE(run(holder->deleteUsernameAccount(QStringLiteral("operator-pass"))));
    EXPECT_EQ(serviceState().findByUsername(QStringLiteral("operator01")), nullptr);
    expectCleared("username account deleted");
}

TEST_F(SessionTest, ASignOutWhoseRevokeFailsStillSignsOut) {
    makeHolders();
    ASSERT_TRUE(signIn());
    sim.script(QStringLiteral("DELETE"), sim::Simulator::api(QStringLiteral("/device/0F6C2A1E-3B4D-4C5E-8F70-112233445566")),
               sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500));
    const Json answer = run(holder->logout());
    // Code 0 although the revocation got a 500: to the caller the sign-out succeeded, and the
    // message alone tells that the service may still know the session.
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["message"], "Logged out locally; server session could not be revoked");
    EXPECT_FALSE(holder->isSignedIn());
}

namespace {
// Kept outside the test because Qt takes a plain function as its message handler, and that cannot
// capture a local variable.
QString qtMessages;
void captureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) { qtMessages += message + u'\n'; }
}  // namespace

TEST_F(SessionTest, NoSecretReachesALogAFileOrAMessage) {
    // The buffer outlives a single run of the test, so it starts empty each time.
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureQtMessage);
    QString messages;
    makeHolders();
    ASSERT_TRUE(signIn());
    // Tokens are noted while their session is still held, as they are gone from the service once
    // it ends.
    const QString firstToken = *service->token();
    run(holder->logout());
    ASSERT_TRUE(signIn());
    const QString secondToken = *service->token();
    run(holder->sendDeleteAccountCode(kMemberPassword));
    const QString code = lastCode(kMember);
    // A deliberate refusal, so that there is an error message for the user to search as well.
    EXPECT_FALSE(run(holder->deleteEmailAccount(QStringLiteral("123450"), kMemberPassword)));
    messages += holder->lastError().value_or(QString());
    EXPECT_TRUE(run(holder->deleteEmailAccount(code, kMemberPassword)));
    qInstallMessageHandler(previous);

    // Put together after the last step, so that the log, the Qt messages and the files include
    // what the deletion itself wrote.
    const QString everything = logText + qtMessages + messages + filesText();
    for (const QString& secret : {firstToken, secondToken, kMemberPassword, code}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(everything.contains(secret));
    }
}
