#pragma once

#include "platform/seams/time_source.h"

#include <QString>

#include <functional>

namespace nimbara {

// A connect or a disconnect leaves megabytes of freed but still mapped heap behind
// (configuration documents, requests, the start's replies). Once the tunnel's status
// has stayed the same for `kSettleMs`, this asks the allocator to give the free pages
// back. Status changes restart the wait; other notifications do not.
class SettledHeapTrim {
public:
    static constexpr qint64 kSettleMs = 10000;
    using Trim = std::function<void()>;

    // `trim` runs once per settled status; the allocator's own trim when empty.
    explicit SettledHeapTrim(Trim trim = {});

    // The tunnel's status as it is now.
    void observe(const QString& status);

    // Returns free heap to the system (glibc); nothing elsewhere.
    static void releaseFreeHeap();

private:
    Trim trim_;
    QString status_;
    bool seen_ = false;
    Timer timer_;
};

}  // namespace nimbara
