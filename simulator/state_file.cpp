/*
 * Turns a ServiceState into one JSON document and back. Saving builds the whole document in memory
 * and hands its bytes to the atomic writer; loading parses the file, requires an object with
 * version 1, and merges it into a state the caller already has. Reading is lenient per field: a
 * missing or mistyped value takes a default while the rest of its entry still loads. The writing
 * and reading functions come in pairs that share nothing but their key strings, so a key renamed
 * in one must be renamed in the other.
 */
#include "simulator/state_file.h"

#include "platform/atomicfile/atomic_file_qt.h"
#include "simulator/service_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nimbara::sim {

namespace {

using State = ServiceState;

Json text(const QString& value) { return stdString(value); }
// An invalid time becomes JSON null, which timeOf reads back as an invalid QDateTime. A valid one
// is kept as UTC milliseconds, so its original zone is lost and it comes back as UTC.
Json time(const QDateTime& value) { return value.isValid() ? Json(value.toMSecsSinceEpoch()) : Json(); }

// Readers: a field of another type reads as its default.
QString textOf(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
// Only JSON integers count: 7 reads as 7, while 7.0 and "7" both give the fallback.
qint64 numberOf(const Json& j, const char* key, qint64 fallback = 0) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}
// Keeps "not set" apart from 0: null, a missing key or another type gives nullopt, a stored 0
// gives 0.
std::optional<qint64> optionalNumberOf(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}
bool flagOf(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
QDateTime timeOf(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(it->get<qint64>(), Qt::UTC);
}
// Returns a reference so that loops need no copy. The empty list is static because the reference
// must outlive the call; a list that was found lives inside `j`, which the caller has to keep
// alive while using it.
const Json& listOf(const Json& j, const char* key) {
    static const Json kEmpty = Json::array();
    const auto it = j.find(key);
    return it != j.end() && it->is_array() ? *it : kEmpty;
}
Json texts(const std::set<QString>& values) {
    Json list = Json::array();
    for (const QString& value : values) list.push_back(text(value));
    return list;
}
// Entries that are not strings are skipped, and repeated ones collapse in the set.
std::set<QString> textsOf(const Json& j, const char* key) {
    std::set<QString> values;
    for (const Json& value : listOf(j, key))
        if (value.is_string()) values.insert(QString::fromStdString(value.get<std::string>()));
    return values;
}

Json accountJson(const State::Account& a) {
    // Starts as an explicit array, so an account without devices is written as [] and not as null.
    Json devices = Json::array();
    for (const State::Device& d : a.devices)
        devices.push_back(Json{{"id", d.id}, {"name", text(d.name)}, {"serial", text(d.serial)},
                               {"system", text(d.system)}, {"createdAt", time(d.createdAt)},
                               {"updatedAt", time(d.updatedAt)}});
    // nlohmann/json makes an object of a braced list only when each element is a pair that starts
    // with a string. One element of another shape would turn the whole entry into an array, which
    // apply skips. An unset referrerId or stars is written as null, which optionalNumberOf reads
    // as unset again.
    return Json{{"id", a.id},
                {"email", text(a.email)},
                {"username", text(a.username)},
                {"password", text(a.password)},
                {"status", text(a.status)},
                {"role", text(a.role)},
                {"referralCode", text(a.referralCode)},
                {"referrerId", a.referrerId ? Json(*a.referrerId) : Json()},
                {"createdAt", time(a.createdAt)},
                {"memberStatus", text(a.memberStatus)},
                {"expiresAt", time(a.expiresAt)},
                {"paid", a.paid},
                {"usage", a.usage},
                {"deviceLimit", a.deviceLimit},
                {"devices", devices},
                {"balance", a.balance},
                {"held", a.held},
                {"transactions", a.transactions},
                {"claimedBonuses", texts(a.claimedBonuses)},
                {"readNotices", texts(a.readNotices)},
                {"stars", a.stars ? Json(*a.stars) : Json()},
                {"reviewedAt", time(a.reviewedAt)},
                {"reviewUpdatedAt", time(a.reviewUpdatedAt)},
                {"demo", a.demo}};
}

State::Account accountOf(const Json& j) {
    State::Account a;
    a.id = numberOf(j, "id");
    a.email = textOf(j, "email");
    a.username = textOf(j, "username");
    a.password = textOf(j, "password");
    a.status = textOf(j, "status");
    a.role = textOf(j, "role");
    a.referralCode = textOf(j, "referralCode");
    a.referrerId = optionalNumberOf(j, "referrerId");
    a.createdAt = timeOf(j, "createdAt");
    a.memberStatus = textOf(j, "memberStatus");
    a.expiresAt = timeOf(j, "expiresAt");
    a.paid = flagOf(j, "paid");
    // Anything but an object is ignored, and `usage` then keeps the value a new Account starts
    // with.
    if (const auto usage = j.find("usage"); usage != j.end() && usage->is_object()) a.usage = *usage;
    // A record without a limit gets 5; the usual default would make it 0. A stored 0 stays 0.
    a.deviceLimit = numberOf(j, "deviceLimit", 5);
    // The Device is filled by position, so the arguments must follow the order of its members.
    // Name, serial and system are all read as text, so swapping two of them would still compile.
    for (const Json& d : listOf(j, "devices"))
        if (d.is_object())
            a.devices.push_back(State::Device{numberOf(d, "id"), textOf(d, "name"), textOf(d, "serial"),
                                              textOf(d, "system"), timeOf(d, "createdAt"), timeOf(d, "updatedAt")});
    a.balance = numberOf(j, "balance");
    a.held = numberOf(j, "held");
    // Transactions are kept as raw JSON objects; their fields are not checked here.
    for (const Json& t : listOf(j, "transactions"))
        if (t.is_object()) a.transactions.push_back(t);
    a.claimedBonuses = textsOf(j, "claimedBonuses");
    a.readNotices = textsOf(j, "readNotices");
    a.stars = optionalNumberOf(j, "stars");
    a.reviewedAt = timeOf(j, "reviewedAt");
    a.reviewUpdatedAt = timeOf(j, "reviewUpdatedAt");
    a.demo = flagOf(j, "demo");
    return a;
}

Json orderJson(const State::Order& o) {
    return Json{{"id", o.id},
                {"accountId", o.accountId},
                {"productId", text(o.productId)},
                {"productName", text(o.productName)},
                {"price", o.price},
                {"amount", o.amount},
                {"status", text(o.status)},
                {"createdAt", time(o.createdAt)},
                {"updatedAt", time(o.updatedAt)},
                {"applied", o.applied}};
}

State::Order orderOf(const Json& j) {
    State::Order o;
    o.id = numberOf(j, "id");
    o.accountId = numberOf(j, "accountId");
    o.productId = textOf(j, "productId");
    o.productName = textOf(j, "productName");
    o.price = numberOf(j, "price");
    // An order without an amount reads as 1, not 0.
    o.amount = numberOf(j, "amount", 1);
    o.status = textOf(j, "status");
    o.createdAt = timeOf(j, "createdAt");
    o.updatedAt = timeOf(j, "updatedAt");
    o.applied = flagOf(j, "applied");
    return o;
}

Json ticketJson(const State::Ticket& t) {
    Json responses = Json::array();
    for (const State::Message& m : t.responses)
        responses.push_back(Json{{"from", text(m.from)}, {"time", time(m.time)}, {"txt", text(m.txt)}});
    return Json{{"id", t.id},
                {"accountId", t.accountId},
                {"subject", text(t.subject)},
                {"content", text(t.content)},
                {"status", text(t.status)},
                {"responses", responses},
                {"createdAt", time(t.createdAt)},
                {"updatedAt", time(t.updatedAt)}};
}

State::Ticket ticketOf(const Json& j) {
    State::Ticket t;
    t.id = numberOf(j, "id");
    t.accountId = numberOf(j, "accountId");
    t.subject = textOf(j, "subject");
    t.content = textOf(j, "content");
    t.status = textOf(j, "status");
    // Messages keep the order of the array; entries that are not objects are dropped.
    for (const Json& m : listOf(j, "responses"))
        if (m.is_object()) t.responses.push_back(State::Message{textOf(m, "from"), timeOf(m, "time"), textOf(m, "txt")});
    t.createdAt = timeOf(j, "createdAt");
    t.updatedAt = timeOf(j, "updatedAt");
    return t;
}

Json documentOf(const State& state) {
    Json accounts = Json::array();
    // The map key is not written by itself, as apply takes it from the entry's own "id".
    for (const auto& [id, account] : state.accounts) accounts.push_back(accountJson(account));
    Json sessions = Json::array();
    // Here the key has to go into the entry: apply rebuilds the map from "token".
    for (const auto& [token, session] : state.sessions)
        sessions.push_back(Json{{"token", text(token)},
                                {"accountId", session.accountId},
                                {"deviceId", session.deviceId ? Json(*session.deviceId) : Json()}});
    Json orders = Json::array();
    for (const auto& [id, order] : state.orders) orders.push_back(orderJson(order));
    Json payments = Json::array();
    for (const auto& [id, p] : state.payments)
        payments.push_back(Json{{"id", p.id}, {"orderId", p.orderId}, {"method", text(p.method)},
                                {"status", text(p.status)}, {"amount", p.amount}, {"discount", p.discount}});
    Json tickets = Json::array();
    for (const State::Ticket& ticket : state.tickets) tickets.push_back(ticketJson(ticket));
    Json notices = Json::array();
    for (const State::NoticeEntry& n : state.notices)
        notices.push_back(Json{{"id", n.id}, {"title", text(n.title)}, {"content", text(n.content)},
                               {"createdAt", time(n.createdAt)}});
    Json commissions = Json::array();
    for (const State::CommissionEntry& c : state.commissions)
        commissions.push_back(Json{{"id", c.id}, {"affId", c.affId}, {"srcId", c.srcId}, {"amount", c.amount},
                                   {"distance", c.distance}, {"createdAt", time(c.createdAt)}});
    // The version must equal the number load checks for. Raising both makes load refuse the files
    // written before and set them aside, unless it learns to read them too.
    return Json{{"version", 1},
                {"nextId", state.nextId},
                {"accounts", accounts},
                {"sessions", sessions},
                {"revokedTokens", texts(state.revokedTokens)},
                {"orders", orders},
                {"payments", payments},
                {"tickets", tickets},
                {"notices", notices},
                {"commissions", commissions}};
}

// Merges by three rules. Accounts, sessions, orders and payments are laid over the state by key,
// so entries the file lacks remain. Revoked tokens, tickets and commissions are replaced as a
// whole. Notices are added only when their id is new.
void apply(const Json& doc, State& state) {
    // The counter never moves back: with 40 in the state and 57 in the file it becomes 57, and a
    // file without the key reads as 0 and leaves 40.
    state.nextId = std::max(state.nextId, numberOf(doc, "nextId"));
    for (const Json& j : listOf(doc, "accounts"))
        if (j.is_object()) {
            State::Account account = accountOf(j);
            // std::move is only a cast here; the account is moved by the assignment, after its id
            // has been read for the key. Of two entries with the same id the later one wins.
            state.accounts[account.id] = std::move(account);
        }
    // A session without a token, or with one that is not text, has no key to be stored under and
    // is skipped.
    for (const Json& j : listOf(doc, "sessions"))
        if (j.is_object() && !textOf(j, "token").isEmpty())
            state.sessions[textOf(j, "token")] = State::Session{numberOf(j, "accountId"), optionalNumberOf(j, "deviceId")};
    // Assigned, not merged: a document without this key leaves the set empty.
    state.revokedTokens = textsOf(doc, "revokedTokens");
    for (const Json& j : listOf(doc, "orders"))
        if (j.is_object()) {
            State::Order order = orderOf(j);
            state.orders[order.id] = std::move(order);
        }
    for (const Json& j : listOf(doc, "payments"))
        if (j.is_object())
            state.payments[numberOf(j, "id")] =
                State::Payment{numberOf(j, "id"), numberOf(j, "orderId"), textOf(j, "method"), textOf(j, "status"),
                               numberOf(j, "amount"), numberOf(j, "discount")};
    // Tickets are appended to a plain list, with no key to replace by, so the list is emptied
    // first; otherwise tickets already in the state could appear twice.
    state.tickets.clear();
    for (const Json& j : listOf(doc, "tickets"))
        if (j.is_object()) state.tickets.push_back(ticketOf(j));
    // The service's own notices stay; those published meanwhile come back.
    for (const Json& j : listOf(doc, "notices"))
        if (j.is_object()) {
            // On an equal id the state's notice wins and the saved text is dropped. The search
            // also sees notices added by this loop, so an id repeated in the file is added once.
            const qint64 id = numberOf(j, "id");
            if (std::none_of(state.notices.begin(), state.notices.end(), [id](const auto& n) { return n.id == id; }))
                state.notices.push_back(State::NoticeEntry{id, textOf(j, "title"), textOf(j, "content"), timeOf(j, "createdAt")});
        }
    // Emptied first for the same reason as the tickets. An entry without a distance reads as 1.
    state.commissions.clear();
    for (const Json& j : listOf(doc, "commissions"))
        if (j.is_object())
            state.commissions.push_back(State::CommissionEntry{numberOf(j, "id"), numberOf(j, "affId"),
                                                               numberOf(j, "srcId"), numberOf(j, "amount"),
                                                               numberOf(j, "distance", 1), timeOf(j, "createdAt")});
}

}  // namespace

// The state is touched only once the document has passed both checks, so a false return leaves it
// as it was. `why` may be null.
bool StateFile::load(ServiceState& state, QString* why) const {
    QFile file(path_);
    // No file is the normal first start and counts as success, with the state unchanged.
    if (!file.exists()) return true;
    QString failure;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        // With exceptions switched off, broken or empty text gives a discarded value instead of a
        // throw. That value is no object, so it ends in the same failure as a wrong version.
        const Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        // A missing version reads as 0 and is refused, as is "1" written as text.
        if (doc.is_object() && numberOf(doc, "version") == 1) {
            apply(doc, state);
            return true;
        }
        failure = QStringLiteral("not a state document of this version");
    }
    // Closed before the rename, because Windows normally refuses to rename an open file.
    file.close();
    // Set aside, not lost: the next save starts a new file.
    QFile::remove(path_ + QStringLiteral(".unreadable"));
    // QFile::rename does not overwrite an existing target, which is why the earlier copy is
    // removed first. Only the latest unreadable file is kept.
    QFile::rename(path_, path_ + QStringLiteral(".unreadable"));
    if (why) *why = failure;
    return false;
}

QString StateFile::save(const ServiceState& state) const {
    // Creates the missing parent directories, so the first save works in a place that does not
    // exist yet; existing ones are left alone.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const std::string bytes = documentOf(state).dump();
    // The view does not own the bytes, so `bytes` has to stay alive until the write returns.
    return writeFileAtomically(path_, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace nimbara::sim
