#pragma once

#include "platform/seams/dns_lookup.h"

#include <QHostAddress>
#include <QStringList>

namespace nimbara::test {

// Answers at once: the configured addresses, or DnsLookupError when `failure` is set.
class FakeDnsLookup final : public DnsLookup {
public:
    QList<QHostAddress> addresses{QHostAddress(QStringLiteral("192.0.2.1")), QHostAddress(QStringLiteral("2001:db8::1"))};
    QString failure;
    QStringList hostsAsked;

    QCoro::Task<QList<QHostAddress>> lookup(QString host) override {
        hostsAsked << host;
        if (!failure.isEmpty()) throw DnsLookupError(failure.toStdString());
        // A copy: QCoro moves from a non-const lvalue that is co_returned.
        QList<QHostAddress> answer = addresses;
        co_return answer;
    }
};

}  // namespace nimbara::test
