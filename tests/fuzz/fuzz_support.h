#pragma once

// Shared bits of the libFuzzer targets.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace nimbara::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Fuzz input as text the way the code receives it from the network (UTF-8, with
// replacement characters where it is not).
inline QString textOf(const std::uint8_t* data, std::size_t size) { return QString::fromUtf8(bytesOf(data, size)); }

// The developer log would print every line the readers log.
inline void quietLogs() { qputenv("QT_LOGGING_RULES", "nimbara.dev=false"); }

}  // namespace nimbara::fuzz
