#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/legal_document.h"
#include "app/backend/models/model_fields.h"

#include <QString>

#include <vector>

// How the endpoint groups read an answer's "data" beyond a plain model parse. A
// failure throws; the request routine turns it into a local 500 answer.
namespace nimbara::answers {

// The array under `key` of an object, else the data itself when it is an array,
// else nothing. An empty key takes only a bare array. Every element must be an
// object, or the whole answer fails.
template <typename T, typename Parse>
std::vector<T> listUnder(const Json& data, const char* key, Parse parse) {
    const Json* array = nullptr;
    if (*key != '\0' && data.is_object()) {
        const auto found = data.find(key);
        if (found != data.end() && found->is_array()) array = &*found;
    }
    if (!array && data.is_array()) array = &data;
    if (!array) return {};
    return fields::parseObjects<T>(*array, "A list element", parse);
}

// The orders of GET /order's data (under "orders", or the data itself when it is a
// list; else none), each in its map form (Order::mapFormOf). An element that is
// no object fails the whole answer.
Json orderMaps(const Json& data);
Json orderMaps(Json&& data);

// "legal", else the first element of a non-empty "legals"; else "No legal document found".
LegalDocument legalDocument(const Json& data);

// The referral rule of the rule answer's data: the object under "rule", else the
// first of a non-empty "rules", else the data itself. The data must be an object,
// and so must the value picked.
Json rule(const Json& data);

// The text under "config" (text or null; null or missing gives "").
QString engineConfig(const Json& data);

// The data object itself; anything else fails.
Json rawMap(const Json& data);

}  // namespace nimbara::answers
