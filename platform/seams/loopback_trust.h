#pragma once

#include <QtCore/qcontainerfwd.h>

class QSslCertificate;
class QString;

namespace nimbara {

// The build's extra CA (test and demo builds point it at the local simulator) is
// trusted beside the system's roots, and for loopback hosts only.
class LoopbackTrust {
public:
    // 127.0.0.0/8, ::1 (also IPv4-mapped) and "localhost".
    static bool isLoopbackHost(const QString& host);
    // Whether the build names an extra CA file.
    static bool hasExtraCa();
    // The system's roots plus the extra CA's certificates, for a loopback peer; empty
    // when the build names no extra CA or its file holds no certificate. The file is
    // read at each call (tests point it at a new simulator's CA); the system's roots
    // once per process, from whichever thread asks first.
    static QList<QSslCertificate> rootsWithExtraCa();
};

}  // namespace nimbara
