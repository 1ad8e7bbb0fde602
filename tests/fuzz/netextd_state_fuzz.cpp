// Reads bytes as nimbara-netextd's state file: it must start with what it can read and
// set the rest aside, never abort; what it keeps reads back as it is.
#include "platform/netext/daemon/daemon_state.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using nimbara::netext::DaemonState;
    DaemonState state;
    QString why;
    QStringList setAside;
    if (!state.load(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &why, &setAside)) {
        if (why.isEmpty() || !state.configurations.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& c : state.configurations) {
        if (c.id().isEmpty()) __builtin_trap();
        (void)c.enabled();
        std::string reason;
        const auto again = DaemonState::configurationFrom(c.value, true, &reason);
        if (!again || *again != c.value) __builtin_trap();
    }
    for (const auto& e : state.extensions)
        if (e.identifier.isEmpty()) __builtin_trap();
    return 0;
}
