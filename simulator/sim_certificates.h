#pragma once

#include <QByteArray>
#include <QStringList>

namespace nimbara::sim {

// A throw-away CA and a server certificate it signed for 127.0.0.1 and localhost,
// made fresh at every start (P-256 keys, valid from an hour ago for seven days).
// Nothing here is ever written to the repository.
struct SimCertificates {
    QByteArray caCertificatePem;
    QByteArray serverCertificatePem;
    QByteArray serverKeyPem;
    QByteArray caKeyPem;  // kept in memory only, to sign further server certificates

    // Throws std::runtime_error when OpenSSL fails.
    static SimCertificates generate();

    struct Issued {
        QByteArray certificatePem;
        QByteArray keyPem;
    };
    // A server certificate for `subjectAltNames` ("DNS:..." or "IP:..." entries)
    // signed by this CA. Throws std::runtime_error when OpenSSL fails.
    Issued issue(const QStringList& subjectAltNames) const;
};

}  // namespace nimbara::sim
