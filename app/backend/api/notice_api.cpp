/*
 * Turns each call into one session request and returns the data through answers::rawMap, so
 * callers read the keys themselves. Bodies are built before the task is returned, so the string
 * arguments need not outlive the call.
 */
#include "app/backend/api/notice_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<Json>> NoticeApi::list() const {
    return send<Json>("GET", QStringLiteral("/notices"), &answers::rawMap, Send::session());
}

QCoro::Task<ApiResponse<Json>> NoticeApi::unreadCount() const {
    return send<Json>("GET", QStringLiteral("/notices/unread-count"), &answers::rawMap, Send::session());
}

QCoro::Task<ApiResponse<Json>> NoticeApi::markRead(const QString& noticeId) const {
    // The id goes in through param(), not by joining strings, so it cannot add path segments of
    // its own.
    return send<Json>("POST", ApiPath(QStringLiteral("/notices")).param(noticeId).literal(QStringLiteral("/read")),
                      &answers::rawMap, Send::session().withBody(Json::object()));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::markAllRead() const {
    // Without once() this keeps the default that lets it be sent again.
    return send<Json>("POST", QStringLiteral("/notices/read-all"), &answers::rawMap,
                      Send::session().withBody(Json::object()));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::publish(const QString& title, const QString& content) const {
    Json body = Json::object();
    body["title"] = title.toStdString();
    body["content"] = content.toStdString();
    // A repeat could post the same notice twice, hence once().
    return send<Json>("POST", QStringLiteral("/admin/notices"), &answers::rawMap,
                      Send::session().once().withBody(std::move(body)));
}

}  // namespace nimbara
