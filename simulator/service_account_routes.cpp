// Sign-in, registration, password reset, account deletion, the user record, the
// membership with its engine configuration, and the device list.
#include "simulator/member_request.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <QRegularExpression>

namespace nimbara::sim {

namespace {

using State = ServiceState;

// ASCII letters and digits only, 8 to 20 of them: a name with an underscore or of 7 characters is
// refused. The pattern is static, so it is compiled once.
bool validUsername(const QString& username) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{8,20}$"));
    return pattern.match(username).hasMatch();
}

// The device named in an authentication body.
struct DeviceBody {
    QString name, serial, system;
};
// A missing serial becomes "unknown". The guest lookups treat that value as no device at all,
// since otherwise all clients that send no serial would share one guest account.
DeviceBody deviceOf(const Json& body) {
    DeviceBody device{jsonText(body, "name"), jsonText(body, "serial"), jsonText(body, "system")};
    if (device.serial.isEmpty()) device.serial = QStringLiteral("unknown");
    return device;
}

// Signs the account in on the body's device: {"id": device id, "token"}.
SimResponse signIn(State& state, State::Account& account, const Json& body, const QString& message) {
    const DeviceBody named = deviceOf(body);
    State::Device* device = state.attachDevice(account, named.name, named.serial, named.system);
    // No token is issued in this case, so the client gets the 403 even though its credentials were
    // accepted.
    if (!device) return serviceError(403, QStringLiteral("Device limit reached"));
    Json data = Json::object();
    data["id"] = device->id;
    // The token is tied to the device's id, so the device has to be attached first; removeDevice()
    // later revokes by that same id.
    data["token"] = stdString(state.issueToken(account, device->id));
    return serviceOk(data, message);
}

// Mails a code: the service's answer asks for it with 401.
SimResponse mailCode(State& state, const QString& email, const QString& message) {
    // The lower-case key makes the address case-insensitive; codeMatches() looks it up the same
    // way.
    state.mailbox[email.toLower()].push_back(state.verificationCode);
    return serviceError(401, message);
}

// Only the code mailed last to this address counts. The emptiness check has to come before back(),
// which is undefined on an empty container.
bool codeMatches(State& state, const QString& email, const QString& code) {
    const auto sent = state.mailbox.find(email.toLower());
    return sent != state.mailbox.end() && !sent->second.empty() && sent->second.back() == code;
}

// The account the body's "email" (else "username") and "password" name, or the refusal.
State::Account* credentialed(State& state, const Json& body, SimResponse& refusal) {
    const QString email = jsonText(body, "email");
    const QString username = jsonText(body, "username");
    if (email.isEmpty() && username.isEmpty()) {
        refusal = serviceRefusal(Refusal::badRequest, QStringLiteral("Email or username is required"));
        return nullptr;
    }
    // The email wins when both are given, and the username is then not looked at.
    State::Account* account = email.isEmpty() ? state.findByUsername(username) : state.findByEmail(email);
    // An unknown account and a wrong password give the same refusal, so the answer does not tell
    // which it was. `refusal` is filled in only when null is returned.
    if (!account || account->password != jsonText(body, "password")) {
        refusal = serviceError(401, QStringLiteral("Invalid credentials"));
        return nullptr;
    }
    return account;
}

// The request goes unused, but the handlers passed to bodyRoute() share this signature.
SimResponse login(const SimRequest&, State& state, const Json& body) {
    SimResponse refusal;
    State::Account* account = credentialed(state, body, refusal);
    if (!account) return refusal;
    // An account without a password signs in by no password, not even an empty one.
    if (account->password.isEmpty()) return serviceError(401, QStringLiteral("Invalid credentials"));
    return signIn(state, *account, body, QStringLiteral("Login successful"));
}

// Finds the guest account that a registration should turn into a full one, or null when there is
// none. The token is tried first; one that is unknown, revoked or belongs to an account that is no
// longer a guest does not end the search, which goes on by serial.
State::Account* guestRegistering(State& state, const SimRequest& request, const QString& serial) {
    if (const auto token = request.bearerToken()) {
        const auto session = state.sessions.find(*token);
        if (session != state.sessions.end() && !state.revokedTokens.count(*token)) {
            const auto account = state.accounts.find(session->second.accountId);
            if (account != state.accounts.end() && account->second.status == QStringLiteral("guest"))
                return &account->second;
        }
    }
    // "unknown" stands for a body without a serial, and matching on it could hand over a
    // stranger's guest account.
    if (serial == QStringLiteral("unknown")) return nullptr;
    for (auto& [id, account] : state.accounts) {
        if (account.status != QStringLiteral("guest")) continue;
        for (const State::Device& device : account.devices)
            if (device.serial == serial) return &account;
    }
    return nullptr;
}

// Handles two requests: a body without email, username and password asks for a guest account, and
// anything else is a full registration. In a full registration all checks come before the first
// change to an account, so a refused one leaves the accounts as they were.
SimResponse registerAccount(const SimRequest& request, State& state, const Json& body) {
    const QString email = jsonText(body, "email");
    const QString username = jsonText(body, "username");
    const QString password = jsonText(body, "password");
    const QString code = jsonText(body, "code");
    const QString referrerCode = jsonText(body, "referrer");

    // A code or referrer sent along with a guest request has no effect.
    if (email.isEmpty() && username.isEmpty() && password.isEmpty()) {
        // One guest account per device: a device that asks again gets its own back.
        const QString serial = deviceOf(body).serial;
        for (auto& [id, account] : state.accounts) {
            if (account.status != QStringLiteral("guest")) continue;
            for (const State::Device& device : account.devices)
                if (device.serial == serial && serial != QStringLiteral("unknown"))
                    return signIn(state, account, body, QStringLiteral("Guest account created"));
        }
        State::Account& guest = state.createAccount(QString(), QString(), QString(), QStringLiteral("guest"));
        // With guestMembershipDays at 0 a new guest starts without a membership. A returning guest
        // does not reach this line, so asking again adds no days.
        if (state.guestMembershipDays > 0) state.extendMembership(guest, state.guestMembershipDays);
        return signIn(state, guest, body, QStringLiteral("Guest account created"));
    }
    // Password and referral code are checked before the address, so no code is mailed for a
    // request that would fail on them anyway.
    if (password.size() < 8) return serviceRefusal(Refusal::badRequest, QStringLiteral("Password must be at least 8 characters"));
    State::Account* referrer = nullptr;
    // The lookup is assigned inside the condition: a given code must name an account, while an
    // empty one skips the lookup and leaves `referrer` null.
    if (!referrerCode.isEmpty() && !(referrer = state.findByReferralCode(referrerCode)))
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid referral code"));

    // A username takes precedence: an email sent with it is neither checked nor stored, and no
    // code is needed.
    if (!username.isEmpty()) {
        if (!validUsername(username)) return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid username"));
        if (state.findByUsername(username)) return serviceError(409, QStringLiteral("This username is already taken"));
    } else {
        if (!email.contains(u'@')) return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid email address"));
        if (state.findByEmail(email)) return serviceError(409, QStringLiteral("Email already registered"));
        // Registering by email takes two requests. The first, without a code, mails one and gets
        // 401; the client then sends the full body again with the code. Nothing of the first
        // request is kept but the mailed code, so all the checks run again, and an address taken
        // in between gets 409.
        if (code.isEmpty())
            return mailCode(state, email, QStringLiteral("Email verification required: a code was sent to your address"));
        if (!codeMatches(state, email, code)) return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid verification code"));
    }
    // A guest who registers keeps the guest account (membership, wallet, orders): the
    // one its token names, else the guest account of this device.
    State::Account* guest = guestRegistering(state, request, deviceOf(body).serial);
    // Either way the fields are set below, so a converted guest and a new account end up with the
    // same sign-in data.
    State::Account& account = guest ? *guest : state.createAccount(QString(), QString(), QString(), QString());
    account.email = username.isEmpty() ? email : QString();
    account.username = username;
    account.password = password;
    // This also ends the guest stage: from now on neither the guest branch above nor
    // guestRegistering() finds this account.
    account.status = QStringLiteral("active");
    // A guest may enter its own referral code while registering; the account must not become its
    // own referrer, so the code is then ignored.
    if (referrer && referrer != &account) account.referrerId = referrer->id;
    return signIn(state, account, body, QStringLiteral("Registration successful"));
}

// Takes two requests, like registration by email: without a code it mails one and answers 401. The
// new password is checked only once the code is right, and a refusal leaves the old one in force.
SimResponse resetPassword(const SimRequest&, State& state, const Json& body) {
    const QString email = jsonText(body, "email");
    State::Account* account = state.findByEmail(email);
    if (!account) return serviceRefusal(Refusal::notFound, QStringLiteral("User"));
    const QString code = jsonText(body, "code");
    if (code.isEmpty()) return mailCode(state, email, QStringLiteral("Verification code sent; verification required"));
    if (!codeMatches(state, email, code)) return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid verification code"));
    const QString password = jsonText(body, "password");
    if (password.size() < 8) return serviceRefusal(Refusal::badRequest, QStringLiteral("Password must be at least 8 characters"));
    account->password = password;
    // Has to come before signIn(), so that the token issued there is not among the revoked ones.
    state.revokeWhere(account->id, std::nullopt);
    return signIn(state, *account, body, QStringLiteral("Password reset successful"));
}

// An account named by email needs the password and a mailed code; one named by username needs the
// password alone.
SimResponse deleteAccount(const SimRequest&, State& state, const Json& body) {
    SimResponse refusal;
    State::Account* account = credentialed(state, body, refusal);
    if (!account) return refusal;
    const QString email = jsonText(body, "email");
    if (!email.isEmpty()) {
        const QString code = jsonText(body, "code");
        if (code.isEmpty()) return mailCode(state, email, QStringLiteral("Verification code sent; verification required"));
        if (!codeMatches(state, email, code)) return serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid verification code"));
    }
    // `account` must not be used after this; the answer is built without it.
    state.deleteAccount(account->id);
    Json data = Json::object();
    data["deleted"] = true;
    return serviceOk(data, QStringLiteral("Account deleted"));
}

SimResponse user(MemberRequest& call) { return serviceOk(call.state.userJson(call.account, call.session)); }

SimResponse member(MemberRequest& call) {
    State& state = call.state;
    Json data = state.membershipJson(call.account);
    // The counter belongs to the whole state, not to the account, so each read gets a higher
    // number than the one before, and the numbers one account sees can have gaps.
    data["serial"] = ++state.memberReads;
    return serviceOk(data);
}

// Builds a proxy configuration with one outbound per server and a selector that lists them all,
// then sends it as Base64 text inside the JSON answer.
SimResponse engineConfig(MemberRequest& call) {
    State& state = call.state;
    const State::Account& account = call.account;
    // An account that never had a membership has an invalid date, which is tested first. A
    // membership is already over at the exact moment of expiry.
    if (!account.expiresAt.isValid() || account.expiresAt <= State::now())
        return serviceError(403, QStringLiteral("No active membership"));
    Json outbounds = Json::array();
    Json tags = Json::array();
    for (const Json& node : state.servers) {
        const std::string tag = node["zone"].get<std::string>() + "-" + node["city"].get<std::string>();
        Json outbound = Json::object();
        outbound["type"] = "vless";
        outbound["tag"] = tag;
        outbound["server"] = node["addr"];
        outbound["server_port"] = 443;
        // The account id fills the last group of the UUID, padded to 12 decimal digits: account 42
        // gets 00000000-0000-4000-8000-000000000042. It is the same for all servers, so it
        // identifies the account and not the node.
        outbound["uuid"] = stdString(QStringLiteral("00000000-0000-4000-8000-%1").arg(account.id, 12, 10, QLatin1Char('0')));
        outbounds.push_back(std::move(outbound));
        tags.push_back(tag);
    }
    Json selector = Json::object();
    selector["type"] = "selector";
    selector["tag"] = "proxy";
    selector["outbounds"] = tags;
    // The selector needs the finished list of tags, so it is made after the loop and then moved to
    // the front. Without servers it is the only outbound and its list is empty.
    outbounds.insert(outbounds.begin(), selector);
    Json config = Json::object();
    config["log"] = Json::object({{"level", "info"}});
    config["outbounds"] = outbounds;
    Json data = Json::object();
    // The client has to decode the Base64 before it can parse the configuration as JSON.
    data["config"] = QByteArray::fromStdString(config.dump()).toBase64().toStdString();
    return serviceOk(data);
}

SimResponse devices(MemberRequest& call) {
    State& state = call.state;
    Json list = Json::array();
    for (const State::Device& device : call.account.devices)
        list.push_back(state.deviceJson(call.account, device));
    Json data = totalled("devices", std::move(list));
    data["device_limit"] = call.account.deviceLimit;
    return serviceOk(data);
}

SimResponse removeDevice(MemberRequest& call) {
    State& state = call.state;
    State::Account& account = call.account;
    const QString serial = call.request.params.value(QStringLiteral("serial"));
    auto found = std::find_if(account.devices.begin(), account.devices.end(),
                              [&](const State::Device& device) { return device.serial == serial; });
    if (found == account.devices.end()) return serviceRefusal(Refusal::notFound, QStringLiteral("Device"));
    // The id is copied first because erase() invalidates the iterator, and the revocation below
    // still needs it.
    const qint64 deviceId = found->id;
    account.devices.erase(found);
    state.revokeWhere(account.id, deviceId);
    return serviceOk(Json(), QStringLiteral("Device removed"));
}

}  // namespace

// Handlers wrapped in bodyRoute() find the account from the body themselves, while those in
// memberRoute() are given the account, and user() the session too, in the call. The method matters
// on /member: GET reads the membership, POST fetches the engine configuration. POST on /user and
// /device only reads as well.
void registerAccountRoutes(Simulator& simulator) {
    const QString post = QStringLiteral("POST");
    simulator.apiRoute(post, QStringLiteral("/auth/login"), bodyRoute(login));
    simulator.apiRoute(post, QStringLiteral("/auth/register"), bodyRoute(registerAccount));
    simulator.apiRoute(post, QStringLiteral("/auth/reset"), bodyRoute(resetPassword));
    simulator.apiRoute(post, QStringLiteral("/auth/delete"), bodyRoute(deleteAccount));
    simulator.apiRoute(post, QStringLiteral("/user"), memberRoute(user));
    simulator.apiRoute(QStringLiteral("GET"), QStringLiteral("/member"), memberRoute(member));
    simulator.apiRoute(post, QStringLiteral("/member"), memberRoute(engineConfig));
    simulator.apiRoute(post, QStringLiteral("/device"), memberRoute(devices));
    simulator.apiRoute(QStringLiteral("DELETE"), QStringLiteral("/device/{serial}"), memberRoute(removeDevice));
}

}  // namespace nimbara::sim
