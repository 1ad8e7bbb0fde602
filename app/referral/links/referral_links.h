#pragma once

#include "app/backend/envelope/json.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;

// The links that carry a referral code: the short link on the first configured
// short domain (https://<domain>/07150404/<code>) and the web site's link
// (<web site>/r/<code>). The code is trimmed and written as one percent-encoded
// path segment. A value: built once, never updated.
struct ReferralLinks {
    QString code;       // as given
    QString shortLink;  // empty without a usable short domain or code
    QString siteLink;

    // The short link when there is one, else the site link.
    QString preferredLink() const { return shortLink.isEmpty() ? siteLink : shortLink; }

    // From the holder's short domains (none without a holder).
    static ReferralLinks from(const ApiProvider* holder, const QString& code);
};

// A code the links can carry: not empty once trimmed, not "..." (the holder's
// code while it loads), and not a dot segment ("." or "..").
bool isUsableReferralCode(const QString& code);

// The web site's address with "r" and the code as two more path segments; with an
// unusable code the address alone (its empty path segments dropped).
QString buildReferralLink(const QString& code);
// https://<host>/07150404/<code>; the host is the domain trimmed, in lower case,
// without "http://" or "https://" and cut before "/", "?" or "#". Empty for an
// unusable code or a host that is no plain host name (one with user information
// or blanks is refused).
QString buildShortReferralLink(const QString& code, const QString& domain);

// The first domain of a list that is not empty: a text trimmed, a map's "domain".
std::optional<QString> firstConfiguredDomain(const Json& domains);
std::optional<QString> firstConfiguredDomain(const QStringList& domains);
// firstConfiguredDomain of the holder's short domains.
std::optional<QString> configuredShortDomain(const ApiProvider* holder);

// The free days a new member gets for a code: the "days" of the holder's first
// "refer_bonus"; 1 without one.
double referBonusDays(const ApiProvider* holder);

// The member's referral code: after the holder's affiliate load, its code; else the
// user's "code", else its "referral_code"; else empty. Never fails; a holder that
// goes away meanwhile answers empty.
QCoro::Task<QString> referralCodeFor(QPointer<ApiProvider> holder);
// The links of `code`, after the holder's short-domain load (failures ignored).
QCoro::Task<ReferralLinks> loadReferralLinks(QPointer<ApiProvider> holder, QString code);

}  // namespace nimbara
