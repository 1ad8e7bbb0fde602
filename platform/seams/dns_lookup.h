#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// QHostAddress stays incomplete here: callers that read addresses include it and
// link Qt Network; the rest of the seams need not.
class QHostAddress;

namespace nimbara {

// A lookup that found no address or could not be made.
class DnsLookupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Name resolution through the system resolver.
class DnsLookup {
public:
    virtual ~DnsLookup() = default;
    // Every address of `host`, of any family. Fails with DnsLookupError; no time-out
    // of its own.
    virtual QCoro::Task<QList<QHostAddress>> lookup(QString host) = 0;

    // QHostInfo.
    static std::shared_ptr<DnsLookup> createDefault();
};

}  // namespace nimbara
