#include "app/backend/models/answer_parsers.h"

namespace nimbara::answers {

namespace {

// The object under `single`, else the first element of a non-empty `plural` array.
const Json* pickOne(const Json& data, const char* single, const char* plural) {
    if (!data.is_object()) return nullptr;
    if (const Json* one = fields::find(data, single)) return one;
    const Json* many = fields::find(data, plural);
    if (many && many->is_array() && !many->empty()) return &many->front();
    return nullptr;
}

}  // namespace

LegalDocument legalDocument(const Json& data) {
    const Json* document = pickOne(data, "legal", "legals");
    if (!document) throw ModelParseError("No legal document found");
    return LegalDocument::parse(*document);
}

Json rule(const Json& data) {
    fields::requireObject(data, "The rule answer");
    const Json* found = pickOne(data, "rule", "rules");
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
