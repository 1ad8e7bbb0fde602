#pragma once

// One call on a method channel: the method name and its arguments (null when none).
//
//   MethodCall call{"startZiz", EncodableMap{{"config", json}}};
//   if (call.method == "startZiz") { auto config = call.arguments.at("config").asString(); }

#include "platform/toolkit/encodable_value.h"

#include <QString>

namespace nimbara {

struct MethodCall {
    QString method;
    EncodableValue arguments;

    bool operator==(const MethodCall&) const = default;
};

}  // namespace nimbara
