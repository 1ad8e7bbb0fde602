#pragma once

#include "app/backend/models/notice.h"
#include "app/notices/bell/notice_popup_store.h"

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

class ApiProvider;

// The account a popup's seen set belongs to: the user's "uuid", else its "id", as
// text; none when neither gives a non-empty text (or nobody is signed in).
std::optional<QString> noticePopupAccountId(const ApiProvider* holder);
// The preference key of that account's seen set (the base key without an account).
QString noticePopupSeenKey(const ApiProvider* holder);
// The holder's unread notices with an id that are not in `seen`, in list order.
std::vector<Notice> noticePopupCandidates(const ApiProvider* holder, const NoticeSeenSet& seen);

// Shows the newest unread notice the account has not been shown yet, and completes
// when that popup has closed: true when one was shown. One popup at a time for the
// whole process; the seen set is saved before the popup can close.
QCoro::Task<bool> showNoticePopupIfNeeded(QWidget* context, ApiProvider* holder);

// What the popups of all bells share for the process.
struct NoticePopupFlow {
    // A popup is open or being prepared.
    static bool& inFlight();
    // The unread count for which the list was last reloaded successfully because no
    // candidate was found.
    static std::optional<qint64>& lastReloadCount();
    static void resetForTesting();
};

}  // namespace nimbara
