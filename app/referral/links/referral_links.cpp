/*
 * Builds the links that carry a referral code and finds the code itself. Text handling is kept
 * apart from loading: the plain functions check and encode what they are given, while the two
 * coroutines first await the holder's load and then read its state. Every link passes its code
 * through the same usability check and the same encoding, so both kinds of link accept the same
 * codes.
 */
#include "app/referral/links/referral_links.h"

#include "app/account/state/api_provider.h"
#include "app/backend/models/model_fields.h"
#include "platform/seams/build_settings.h"

#include <QRegularExpression>
#include <QUrl>

namespace nimbara {

namespace {

const QString kLoading = QStringLiteral("...");
const QString kShortLinkSegment = QStringLiteral("07150404");

// Encoding also covers "/", "?" and "#", so a code "a/b" becomes "a%2Fb" and stays one segment.
QString segmentOf(const QString& code) { return QString::fromLatin1(QUrl::toPercentEncoding(code.trimmed())); }

// A code as a source of the referral code: trimmed, "..." read as none.
std::optional<QString> codeText(const Json* value) {
    if (!value) return std::nullopt;
    const QString code = fields::textForm(*value).trimmed();
    if (code.isEmpty() || code == kLoading) return std::nullopt;
    return code;
}

}  // namespace

bool isUsableReferralCode(const QString& code) {
    const QString trimmed = code.trimmed();
    // Percent-encoding leaves dots alone, so "." or ".." would be read as a step within the path
    // and the code would be lost.
    return !trimmed.isEmpty() && trimmed != kLoading && trimmed != QLatin1String(".") && trimmed != QLatin1String("..");
}

QString buildReferralLink(const QString& code) {
    QUrl site(BuildSettings::current().webSite);
    // Split in encoded form, so that an encoded slash inside a segment does not split it. A site
    // path "/app/" gives just "app", and the code AB1 then makes "/app/r/AB1".
    QStringList segments = site.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (isUsableReferralCode(code)) segments << QStringLiteral("r") << segmentOf(code);
    // The segments are already encoded. Tolerant mode keeps their percent sequences, where decoded
    // mode would encode the percent signs again.
    site.setPath(segments.isEmpty() ? QString() : u'/' + segments.join(u'/'), QUrl::TolerantMode);
    return site.toString(QUrl::FullyEncoded);
}

QString buildShortReferralLink(const QString& code, const QString& domain) {
    QString host = domain.trimmed().toLower();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (host.startsWith(scheme)) host = host.mid(scheme.size());
    static const QRegularExpression end(QStringLiteral("[/?#]"));
    const qsizetype cut = host.indexOf(end);
    // Cut before the checks below, so "Example.com/x?y" is judged and used as "example.com".
    if (cut >= 0) host.truncate(cut);
    if (host.isEmpty() || !isUsableReferralCode(code)) return QString();
    // A host (and port) alone: user information would make the link lead elsewhere.
    static const QRegularExpression foreign(QStringLiteral("[@\\s\\\\]"));
    if (host.contains(foreign)) return QString();
    const QString text = QStringLiteral("https://") + host + u'/' + kShortLinkSegment + u'/' + segmentOf(code);
    // Strict parsing refuses what the pattern above does not catch, such as a malformed port. The
    // text is returned as built, not as QUrl would rewrite it.
    const QUrl link(text, QUrl::StrictMode);
    if (!link.isValid() || link.host().isEmpty()) return QString();
    return text;
}

std::optional<QString> firstConfiguredDomain(const Json& domains) {
    if (!domains.is_array()) return std::nullopt;
    for (const Json& entry : domains) {
        // Entries may be plain texts or maps; those of another kind are passed over, not treated
        // as the end of the list.
        const Json* text = entry.is_object() ? fields::find(entry, "domain") : &entry;
        if (!text || !text->is_string()) continue;
        const QString domain = fields::textForm(*text).trimmed();
        if (!domain.isEmpty()) return domain;
    }
    return std::nullopt;
}

std::optional<QString> firstConfiguredDomain(const QStringList& domains) {
    for (const QString& entry : domains)
        if (const QString domain = entry.trimmed(); !domain.isEmpty()) return domain;
    return std::nullopt;
}

std::optional<QString> configuredShortDomain(const ApiProvider* holder) {
    if (!holder) return std::nullopt;
    return firstConfiguredDomain(holder->shortDomains());
}

double referBonusDays(const ApiProvider* holder) {
    if (!holder || !holder->bonuses().is_array()) return 1.0;
    for (const Json& bonus : holder->bonuses()) {
        // The object test must come first, because value() throws on anything else.
        if (!bonus.is_object() || bonus.value("name", Json()) != "refer_bonus") continue;
        const Json* days = fields::find(bonus, "days");
        // The first match decides: if its "days" is missing or no number the answer is 1, and
        // later entries are not tried.
        return days && days->is_number() ? days->get<double>() : 1.0;
    }
    return 1.0;
}

ReferralLinks ReferralLinks::from(const ApiProvider* holder, const QString& code) {
    ReferralLinks links;
    links.code = code;
    // Without a domain shortLink stays empty, which makes preferredLink fall back to the site
    // link.
    if (const std::optional<QString> domain = configuredShortDomain(holder))
        links.shortLink = buildShortReferralLink(code, *domain);
    links.siteLink = buildReferralLink(code);
    return links;
}

QCoro::Task<QString> referralCodeFor(QPointer<ApiProvider> holder) {
    if (!holder) co_return QString();
    co_await holder->loadAffiliateInfo();
    // The holder may be destroyed while the load is awaited, so the guarded pointer is tested
    // again before use.
    if (!holder) co_return QString();
    const QString code = holder->referralCode().trimmed();
    if (!code.isEmpty() && code != kLoading) co_return code;
    if (const std::optional<Json>& user = holder->user(); user && user->is_object()) {
        // codeText turns a blank or "..." into none, so such a "code" does not block
        // "referral_code".
        if (const std::optional<QString> own = codeText(fields::find(*user, "code"))) co_return *own;
        if (const std::optional<QString> own = codeText(fields::find(*user, "referral_code"))) co_return *own;
    }
    co_return QString();
}

// The parameters are taken by value because the coroutine can outlive the caller's variables
// across the await.
QCoro::Task<ReferralLinks> loadReferralLinks(QPointer<ApiProvider> holder, QString code) {
    if (holder) co_await holder->loadShortDomains();
    // If the holder is gone by now, data() is null and only the site link is filled.
    co_return ReferralLinks::from(holder.data(), code);
}

}  // namespace nimbara
