/*
 * Tells loopback hosts from others and builds the root list for them. rootsWithExtraCa() does not
 * see the host, so its caller must check isLoopbackHost() first.
 */
#include "platform/seams/loopback_trust.h"

#include "platform/seams/build_settings.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace nimbara {

bool LoopbackTrust::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Parses literal addresses without a name lookup; other names give a null address and so
    // answer false.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool LoopbackTrust::hasExtraCa() { return !BuildSettings::current().extraCaFile.isEmpty(); }

QList<QSslCertificate> LoopbackTrust::rootsWithExtraCa() {
    const QString extraCa = BuildSettings::current().extraCaFile;
    if (extraCa.isEmpty()) return {};
    // Read before the system's roots, so a file without certificates never costs loading them.
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(extraCa, QSsl::Pem);
    if (extra.isEmpty()) return {};
    // The system's bundle costs far more than a request, and clients, downloads and
    // handshakes each need it.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    return system + extra;
}

}  // namespace nimbara
