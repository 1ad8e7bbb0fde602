// Reads bytes as an App Group shared defaults file, then changes a value (which writes
// the whole suite back): typed reads answer a value or none, and neither the read nor
// the write may crash on what another process left in the file.
#include "platform/appgroup/shared_defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir root;
    static const bool rooted = qputenv("NIMBARA_APPGROUP_ROOT", root.path().toLocal8Bit());
    (void)rooted;
    auto suite = nimbara::SharedDefaults::open(QStringLiteral("group.com.torvane.nimbara"));
    if (!suite) return 0;
    {
        QFile file(suite->filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    for (const char* key : {"com.torvane.nimbara.config", "com.torvane.nimbara.status", "com.torvane.nimbara.sysex.activatedOnce"}) {
        (void)suite->string(QString::fromLatin1(key));
        (void)suite->boolean(QString::fromLatin1(key));
    }
    if (!suite->setString(QStringLiteral("com.torvane.nimbara.status"), QStringLiteral("STOPPED"))) return 0;
    if (suite->string(QStringLiteral("com.torvane.nimbara.status")) != QStringLiteral("STOPPED")) __builtin_trap();
    return 0;
}
