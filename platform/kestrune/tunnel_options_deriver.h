#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nimbara::kestrune {

// The tunnel options of an engine configuration, from its first "tun" inbound:
// addresses, routes, MTU, automatic routing, the DNS server and the HTTP proxy.
class TunnelOptionsDeriver {
public:
    struct Error {
        std::string text;
    };
    // Options JSON text; none when the configuration has no tun inbound; an error
    // when it is not a JSON object. Error texts never quote the configuration.
    static std::variant<std::optional<std::string>, Error> derive(std::string_view config);
};

}  // namespace nimbara::kestrune
