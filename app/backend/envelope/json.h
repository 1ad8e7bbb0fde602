#pragma once

// The one JSON type, declared only. Headers that name Json in declarations include
// this; code that builds or reads values includes <nlohmann/json.hpp> (api_response.h
// does).
#include <nlohmann/json_fwd.hpp>

namespace nimbara {

using Json = nlohmann::ordered_json;

}  // namespace nimbara
