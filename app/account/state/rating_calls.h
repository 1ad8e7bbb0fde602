#pragma once

#include "app/backend/envelope/json.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The user's star rating as ApiService answers it: result maps with a "status"
// ("success" or "error") besides code, message and data. Never an exception;
// without a session nothing is sent.
class RatingCalls {
public:
    // data: the rating's map form ("stars", "created_at", "updated_at" when present), or null.
    static QCoro::Task<Json> getMyRating(ApiService& service);
    static QCoro::Task<Json> submitRating(ApiService& service, qint64 stars);
};

}  // namespace nimbara
