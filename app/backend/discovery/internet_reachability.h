#pragma once

#include <QHostAddress>
#include <QList>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The addresses of one public host with reliable DNS (the build's DNS check host),
// any family. A failed lookup fails the task (DnsLookupError); no time-out of its own.
QCoro::Task<QList<QHostAddress>> probeInternetReachability();

}  // namespace nimbara
