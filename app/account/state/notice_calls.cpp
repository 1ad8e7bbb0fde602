/*
 * Turns notice requests into result maps: each method builds the API group, awaits one request and
 * puts the envelope's fields into a map. Code and message pass through as received, refusals
 * included, with no substitute for an empty message. Nothing is kept between calls and no session
 * is checked here; the methods' own failure texts come in only with an exception.
 */
#include "app/account/state/notice_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/notice_api.h"
#include "app/backend/api/result_map.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace nimbara {

namespace {

// Missing data turns into JSON null, so the same map can be built for a refusal.
Json resultOf(const ApiResponse<Json>& answer) {
    return results::make(answer.code, answer.message, answer.data ? *answer.data : Json());
}

}  // namespace

QCoro::Task<Json> NoticeCalls::getNotices(ApiService& service) {
    try {
        const NoticeApi api = service.group<NoticeApi>();
        // The request is started from a named api that stays in the coroutine frame until the
        // answer is in, so it does not outlive the object it was started from.
        auto request = api.list();
        const ApiResponse<Json> answer = co_await std::move(request);
        Json result = resultOf(answer);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to get notices"), error);
    }
}

QCoro::Task<Json> NoticeCalls::getUnreadNoticeCount(ApiService& service) {
    try {
        const NoticeApi api = service.group<NoticeApi>();
        auto request = api.unreadCount();
        const ApiResponse<Json> answer = co_await std::move(request);
        Json result = resultOf(answer);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to get unread notice count"), error);
    }
}

// noticeId is taken by value, so the coroutine holds its own copy across the wait; service is a
// reference and must outlive the task.
QCoro::Task<Json> NoticeCalls::markNoticeRead(ApiService& service, QString noticeId) {
    try {
        const NoticeApi api = service.group<NoticeApi>();
        auto request = api.markRead(noticeId);
        const ApiResponse<Json> answer = co_await std::move(request);
        Json result = resultOf(answer);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to mark notice as read"), error);
    }
}

QCoro::Task<Json> NoticeCalls::markAllNoticesRead(ApiService& service) {
    try {
        const NoticeApi api = service.group<NoticeApi>();
        auto request = api.markAllRead();
        const ApiResponse<Json> answer = co_await std::move(request);
        Json result = resultOf(answer);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to mark all notices as read"), error);
    }
}

QCoro::Task<Json> NoticeCalls::publishNotice(ApiService& service, QString title, QString content) {
    // Building the group and the request sits inside the try as well, so a throw there also
    // becomes a result map.
    try {
        const NoticeApi api = service.group<NoticeApi>();
        auto request = api.publish(title, content);
        const ApiResponse<Json> answer = co_await std::move(request);
        Json result = resultOf(answer);
        co_return result;
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to publish notice"), error);
    }
}

}  // namespace nimbara
