#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The operator's notices as ApiService answers them: one request each, the
// envelope as a result map {code, message, data}. Never an exception.
class NoticeCalls {
public:
    // data {"notices", "unread_count"?}.
    static QCoro::Task<Json> getNotices(ApiService& service);
    // data {"unread_count"}.
    static QCoro::Task<Json> getUnreadNoticeCount(ApiService& service);
    static QCoro::Task<Json> markNoticeRead(ApiService& service, QString noticeId);
    static QCoro::Task<Json> markAllNoticesRead(ApiService& service);
    static QCoro::Task<Json> publishNotice(ApiService& service, QString title, QString content);
};

}  // namespace nimbara
