#pragma once

#include "simulator/scripted_answer.h"

#include <QString>

#include <optional>

namespace nimbara::sim {

// A scripted answer from a control order of the child-process form:
// {"method", "path", "action", "status", "headers", "body" | "json", "delay_ms",
// "times", "length"}. Every field is checked for its type and range; on a fault
// the answer is nothing and `error` says which field.
std::optional<ScriptedAnswer> parseControlOrder(const Json& order, QString& method, QString& path, QString& error);

}  // namespace nimbara::sim
