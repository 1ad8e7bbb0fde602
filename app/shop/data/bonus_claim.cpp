/*
 * Keeps the names of claims under way in one process-wide set, entered before the request and left
 * after it.
 */
#include "app/shop/data/bonus_claim.h"

#include "app/account/state/api_provider.h"

#include <QSet>

#include <exception>

namespace nimbara {

namespace {
QSet<QString>& claimsOut() {
    static QSet<QString> names;
    return names;
}
}  // namespace

bool BonusClaim::inFlight(const QString& name) { return claimsOut().contains(name); }

QCoro::Task<BonusClaim::Outcome> BonusClaim::claim(QPointer<ApiProvider> holder, QString name) {
    if (!holder || claimsOut().contains(name)) co_return Outcome::dropped;
    claimsOut().insert(name);
    const SessionTicket ticket = holder->sessionTicket();
    bool taken = false;
    // An exception must not escape: the name would stay in the set, and every later claim for this
    // bonus would be dropped.
    try {
        taken = co_await holder->claimBonus(name);
    } catch (const std::exception&) {
        taken = false;
    }
    claimsOut().remove(name);
    if (!ticket) co_return Outcome::dropped;
    co_return taken ? Outcome::claimed : Outcome::refused;
}

}  // namespace nimbara
