#include "app/backend/api/result_map.h"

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
    map["status"] = success ? "success" : "error";
    map["message"] = message.toStdString();
    map["data"] = std::move(data);
    return map;
}

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

Json caught(const QString& failureText, const std::exception& error) {
    return make(500, failureText + QStringLiteral(": ") + errorText(error));
}

Json listWrapper(const char* name, const Json& list) {
    Json wrapper = Json::object();
    wrapper[name] = list.is_array() ? list : Json::array();
    wrapper["total"] = wrapper[name].size();
    wrapper["offset"] = kListOffset;
    wrapper["limit"] = kListLimit;
    return wrapper;
}

}  // namespace nimbara::results
