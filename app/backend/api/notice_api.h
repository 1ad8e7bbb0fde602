#pragma once

#include "app/backend/api/endpoint_group.h"

#include <QString>

namespace nimbara {

// Operator notices. Every answer is a copy of the data object.
class NoticeApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /notices: "notices" and "unread_count".
    QCoro::Task<ApiResponse<Json>> list() const;
    // GET /notices/unread-count: "unread_count"; preloadable.
    QCoro::Task<ApiResponse<Json>> unreadCount() const;
    // POST /notices/<id>/read with {}; the id is one encoded path segment.
    QCoro::Task<ApiResponse<Json>> markRead(const QString& noticeId) const;
    // POST /notices/read-all with {}.
    QCoro::Task<ApiResponse<Json>> markAllRead() const;
    // POST /admin/notices {"title", "content"}; never sent twice once it may have arrived.
    QCoro::Task<ApiResponse<Json>> publish(const QString& title, const QString& content) const;
};

}  // namespace nimbara
