/*
 * Translates a group's Send settings into the client's RequestOptions and offers a send variant
 * whose answer carries no data.
 */
#include "app/backend/api/endpoint_group.h"

namespace nimbara {

namespace {

// Takes the task by value, so the coroutine owns it until the wait ends.
QCoro::Task<ApiResponse<Json>> withoutData(QCoro::Task<ApiResponse<Json>> request) {
    ApiResponse<Json> response = co_await std::move(request);
    // The ignoring parser's null Json could still count as data that is present; the reset leaves
    // none and keeps the rest of the response.
    response.data.reset();
    co_return response;
}

}  // namespace

RequestOptions EndpointGroup::optionsFor(const Send& send) {
    RequestOptions options;
    options.requiresAuth = send.requiresAuth;
    options.fast = send.fast;
    options.retry = send.retry;
    options.idempotent = send.idempotent;
    options.body = send.body;
    return options;
}

QCoro::Task<ApiResponse<Json>> EndpointGroup::sendIgnoringData(const char* method, ApiPath path,
                                                                const Send& options) const {
    std::function<Json(const Json&)> ignore = [](const Json&) { return Json(); };
    return withoutData(send<Json>(method, std::move(path), std::move(ignore), options));
}

}  // namespace nimbara
