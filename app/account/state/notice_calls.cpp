#include "app/account/state/notice_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/notice_api.h"
#include "app/backend/api/result_map.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace nimbara {

namespace {

Json resultOf(const ApiResponse<Json>& answer) {
    return results::make(answer.code, answer.message, answer.data ? *answer.data : Json());
}

}  // namespace

QCoro::Task<Json> NoticeCalls::getNotices(ApiService& service) {
    try {
        const ApiResponse<Json> answer = co_await service.group<NoticeApi>().list();
        co_return resultOf(answer);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to get notices"), error);
    }
}

QCoro::Task<Json> NoticeCalls::getUnreadNoticeCount(ApiService& service) {
    try {
        const ApiResponse<Json> answer = co_await service.group<NoticeApi>().unreadCount();
        co_return resultOf(answer);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to get unread notice count"), error);
    }
}

QCoro::Task<Json> NoticeCalls::markNoticeRead(ApiService& service, QString noticeId) {
    try {
        const ApiResponse<Json> answer = co_await service.group<NoticeApi>().markRead(noticeId);
        co_return resultOf(answer);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to mark notice as read"), error);
    }
}

QCoro::Task<Json> NoticeCalls::markAllNoticesRead(ApiService& service) {
    try {
        const ApiResponse<Json> answer = co_await service.group<NoticeApi>().markAllRead();
        co_return resultOf(answer);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to mark all notices as read"), error);
    }
}

QCoro::Task<Json> NoticeCalls::publishNotice(ApiService& service, QString title, QString content) {
    try {
        const ApiResponse<Json> answer = co_await service.group<NoticeApi>().publish(title, content);
        co_return resultOf(answer);
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to publish notice"), error);
    }
}

}  // namespace nimbara
