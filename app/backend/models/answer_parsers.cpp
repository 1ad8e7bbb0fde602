/*
 * Finds the useful part of an answer's data, which may sit under a singular key, in a plural list
 * or at the top, and passes it on as a model or as plain JSON. The two single-value readers share
 * pickOne, while both orderMaps overloads run one template that copies or moves the elements.
 * Failures leave as exceptions.
 */
#include "app/backend/models/answer_parsers.h"

#include "app/backend/models/order.h"

#include <type_traits>

namespace nimbara::answers {

namespace {

// The object under `single`, else the first element of a non-empty `plural` array.
const Json* pickOne(const Json& data, const char* single, const char* plural) {
    if (!data.is_object()) return nullptr;
    // A value of the wrong type is still picked here and ends the search; the caller's own check
    // then rejects it.
    if (const Json* one = fields::find(data, single)) return one;
    const Json* many = fields::find(data, plural);
    if (many && many->is_array() && !many->empty()) return &many->front();
    return nullptr;
}

}  // namespace

namespace {

// The constness of Data selects copying or moving, and lets `array` point into the caller's data
// without a copy.
template <typename Data>  // const Json or Json (taken over)
Json orderMapsOf(Data& data) {
    Data* array = nullptr;
    if (data.is_object()) {
        const auto found = data.find("orders");
        if (found != data.end() && found->is_array()) array = &*found;
    }
    // An object without an "orders" array gives an empty list, not an error.
    if (!array && data.is_array()) array = &data;
    Json orders = Json::array();
    if (!array) return orders;
    orders.get_ref<Json::array_t&>().reserve(array->size());
    for (auto& element : *array) {
        fields::requireObject(element, "A list element");
        if constexpr (std::is_const_v<Data>)
            orders.push_back(Order::mapFormOf(element));
        else
            orders.push_back(Order::mapFormOf(std::move(element)));
    }
    return orders;
}

}  // namespace

Json orderMaps(const Json& data) { return orderMapsOf(data); }

// A named rvalue reference is an lvalue, so Data deduces to Json and the elements are moved out of
// the caller's data.
Json orderMaps(Json&& data) { return orderMapsOf(data); }

LegalDocument legalDocument(const Json& data) {
    const Json* document = pickOne(data, "legal", "legals");
    if (!document) throw ModelParseError("No legal document found");
    return LegalDocument::parse(*document);
}

Json rule(const Json& data) {
    fields::requireObject(data, "The rule answer");
    const Json* found = pickOne(data, "rule", "rules");
    // With neither key present, the data itself must be the rule.
    return fields::requireObject(found ? *found : data, "The rule");
}

QString engineConfig(const Json& data) {
    fields::requireObject(data, "The configuration answer");
    const Json* config = fields::find(data, "config");
    if (!config) return QString();
    if (!config->is_string()) throw ModelParseError("Field \"config\" must be a string");
    return QString::fromStdString(config->get<std::string>());
}

Json rawMap(const Json& data) { return fields::requireObject(data, "The answer"); }

}  // namespace nimbara::answers
