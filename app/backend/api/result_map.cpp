/*
 * Builds the maps that operations answer, with the text converted from QString to UTF-8 and the
 * data moved in.
 */
#include "app/backend/api/result_map.h"

#include "app/backend/models/model_fields.h"

namespace nimbara::results {

Json make(int code, const QString& message, Json data) {
    Json map = Json::object();
    map["code"] = code;
    map["message"] = message.toStdString();
    map["data"] = std::move(data);
    return map;
}

Json makeWithStatus(int code, bool success, const QString& message, Json data) {
    Json map = Json::object();
    map["code"] = code;
    // Taken from the caller's flag, not from the code, so the two must be kept in agreement by the
    // caller.
    map["status"] = success ? "success" : "error";
    map["message"] = message.toStdString();
    map["data"] = std::move(data);
    return map;
}

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

Json caught(const QString& failureText, const std::exception& error) {
    // "Load failed" with what() "timeout" gives "Load failed: timeout".
    return make(500, failureText + QStringLiteral(": ") + errorText(error));
}

// Copies the list once, then hands the copy to the moving overload.
Json listWrapper(const char* name, const Json& list) { return listWrapper(name, Json(list)); }

Json listWrapper(const char* name, Json&& list) {
    // Room for every key first (and a "fromCache" mark): an object that grows moves
    // its members by copying them, the whole list with them.
    Json wrapper = fields::objectWithRoom(5);
    // Counted before the move below, after which the list no longer tells its size; a value that
    // is not an array counts 0.
    const std::size_t total = list.is_array() ? list.size() : 0;
    if (list.is_array())
        wrapper[name] = std::move(list);
    else
        wrapper[name] = Json::array();
    wrapper["total"] = total;
    wrapper["offset"] = kListOffset;
    // A fixed figure, not a cut: 70 records give total 70, limit 50 and all 70 in the list.
    wrapper["limit"] = kListLimit;
    return wrapper;
}

}  // namespace nimbara::results
