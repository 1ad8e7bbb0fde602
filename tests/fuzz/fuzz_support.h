#pragma once

// Shared bits of the libFuzzer targets.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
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

// Readers that warn about every bad input would spend the run printing.
inline void dropWarnings() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false")); }

// Where to make the folder for files written on every input (each synced to the disk):
// in memory where the system has such a place. A QTemporaryDir template.
inline QString scratchDirectoryTemplate(const QString& name) {
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return base + QLatin1Char('/') + name + QStringLiteral("-XXXXXX");
}

// One turn of the event loop, with what it posted and the objects it let go.
inline void pump() {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace nimbara::fuzz
