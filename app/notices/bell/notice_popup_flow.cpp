/*
 * Decides whether an unread notice should pop up, shows the newest one and waits until it is
 * closed. A call loads the account's seen ids, filters the holder's list against them, may reload
 * that list once, then marks the candidates as seen and saves the set. The flow suspends along the
 * way, so it holds the widget and the holder in QPointers, and a process-wide flag turns away
 * calls that arrive meanwhile.
 */
#include "app/notices/bell/notice_popup_flow.h"

#include "app/account/state/api_provider.h"
#include "app/notices/bell/notice_popup.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/settings/preference_keys.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace nimbara {

namespace {

std::optional<QString> nonEmptyText(const Json& user, const char* key) {
    const auto it = user.find(key);
    if (it == user.end() || it->is_null()) return std::nullopt;
    // A value that is not a JSON string is taken as its JSON text, so a numeric id 42 becomes
    // "42".
    const QString text = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                         : QString::fromStdString(it->dump());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Clears the in-flight flag on every way out of the flow.
struct InFlightGuard {
    InFlightGuard() { NoticePopupFlow::inFlight() = true; }
    ~InFlightGuard() { NoticePopupFlow::inFlight() = false; }
    InFlightGuard(const InFlightGuard&) = delete;
    InFlightGuard& operator=(const InFlightGuard&) = delete;
};

}  // namespace

bool& NoticePopupFlow::inFlight() {
    static bool flag = false;
    return flag;
}

std::optional<qint64>& NoticePopupFlow::lastReloadCount() {
    static std::optional<qint64> count;
    return count;
}

void NoticePopupFlow::resetForTesting() {
    inFlight() = false;
    lastReloadCount().reset();
}

std::optional<QString> noticePopupAccountId(const ApiProvider* holder) {
    if (!holder || !holder->user() || !holder->user()->is_object()) return std::nullopt;
    const Json& user = *holder->user();
    if (auto uuid = nonEmptyText(user, "uuid")) return uuid;
    return nonEmptyText(user, "id");
}

QString noticePopupSeenKey(const ApiProvider* holder) {
    return prefkeys::noticePopupSeenIdsFor(noticePopupAccountId(holder).value_or(QString()));
}

std::vector<Notice> noticePopupCandidates(const ApiProvider* holder, const NoticeSeenSet& seen) {
    std::vector<Notice> candidates;
    if (!holder) return candidates;
    try {
        for (const Notice& notice : holder->notices())
            if (!notice.isRead && !notice.id.isEmpty() && !seen.contains(notice.id)) candidates.push_back(notice);
    } catch (const std::exception&) {
        // A failure part-way drops what was gathered, so the caller gets the full filter result or
        // nothing.
        candidates.clear();
    }
    return candidates;
}

QCoro::Task<bool> showNoticePopupIfNeeded(QWidget* contextIn, ApiProvider* holderIn) {
    QPointer<QWidget> context(contextIn);
    QPointer<ApiProvider> holder(holderIn);
    if (NoticePopupFlow::inFlight() || !context) co_return false;
    bool signedIn = false;
    qint64 count = 0;
    if (holder) {
        signedIn = holder->isSignedIn();
        count = holder->unreadNoticeCount();
    }
    if (!signedIn || count <= 0) co_return false;

    // Taken only after the checks above: a call turned away because the flag is set must not clear
    // it for the call that owns it.
    InFlightGuard guard;
    const QString key = noticePopupSeenKey(holder);
    NoticeSeenSet seen = NoticePopupStore::load(key);
    std::vector<Notice> candidates = noticePopupCandidates(holder, seen);
    // With 3 unread and no candidate the list is reloaded; once that has succeeded, later calls
    // skip it while the count stays 3 and reload again at 4. A failed reload is not recorded, so
    // the next call tries again.
    if (candidates.empty() && NoticePopupFlow::lastReloadCount() != count && holder) {
        bool reloaded = false;
        try {
            auto reload = holder->loadNotices();
            reloaded = co_await std::move(reload);
        } catch (const std::exception&) {
            reloaded = false;
        }
        if (reloaded) NoticePopupFlow::lastReloadCount() = count;
        // The holder may have been destroyed during the await; the filter then returns an empty
        // list.
        candidates = noticePopupCandidates(holder, seen);
    }
    if (candidates.empty() || !context) co_return false;

    std::vector<Notice> newestFirst = candidates;
    // Notices with equal creation times keep their list order, so the first of them is the one
    // shown.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const Notice& a, const Notice& b) { return a.createdAt > b.createdAt; });
    const int moreCount = static_cast<int>(candidates.size()) - 1;
    // Every candidate is marked, not just the one shown: with 3 of them one is displayed,
    // `moreCount` is 2, and the other two do not follow with popups of their own.
    for (const Notice& notice : candidates) seen.add(notice.id);

    QPointer<QWidget> opener = context;
    auto* popup = NoticePopup::present(context, {newestFirst.front()}, moreCount, [opener] {
        if (opener) pushLocation(QStringLiteral("/notices"));
    });
    // The wait for closing is set up before the save is awaited, because the event loop can run
    // during that await.
    auto closed = popup->closed();
    auto save = NoticePopupStore::save(key, seen);
    co_await std::move(save);
    co_await std::move(closed);
    co_return true;
}

}  // namespace nimbara
