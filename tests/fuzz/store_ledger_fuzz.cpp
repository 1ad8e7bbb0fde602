// Reads bytes as the store stand-in's ledger (transactions.json): records it cannot
// read are set aside, never an exception or a crash; every record it lists has an id
// it can count on from.
#include "platform/storekit/store.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    {
        QFile ledger(dir.path() + QStringLiteral("/transactions.json"));
        if (!ledger.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        ledger.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const nimbara::storekit::Store store(dir.path());
    for (const auto& t : store.unfinished())
        if (t.finished || t.id == UINT64_MAX) __builtin_trap();
    return 0;
}
