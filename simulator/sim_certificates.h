#pragma once

#include <QByteArray>

namespace nimbara::sim {

// A throw-away CA and a server certificate it signed for 127.0.0.1 and localhost,
// made fresh at every start (P-256 keys, valid from an hour ago for seven days).
// Nothing here is ever written to the repository.
struct SimCertificates {
    QByteArray caCertificatePem;
    QByteArray serverCertificatePem;
    QByteArray serverKeyPem;

    // Throws std::runtime_error when OpenSSL fails.
    static SimCertificates generate();
};

}  // namespace nimbara::sim
