/*
 * Makes a self-signed CA and the server certificates it signs, all in memory through OpenSSL, and
 * hands them out as PEM text. Generating creates the CA and a first server certificate; issuing
 * later reads the CA back from its stored PEM and signs another. Both go through the same steps:
 * new key, unsigned certificate, issuer, extensions, and the signature last, because it covers
 * everything before it. A failed step throws, and the owning pointers then release the OpenSSL
 * objects.
 */
#include "simulator/sim_certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace nimbara::sim {

namespace {

// The free function is part of the type, so the pointers carry no extra state. It must return
// void, which BIO_free_all does and BIO_free does not.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

void setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    check(RAND_bytes(bytes, sizeof bytes) == 1, "serial");
    // BN_bin2bn reads the bytes big-endian, so this is the top one: 0xC3 becomes 0x43. With the
    // high bit clear the encoded integer needs no leading zero byte and stays within 16 bytes.
    bytes[0] &= 0x7f;  // positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    check(number != nullptr, "serial");
    // Writes into the serial number the certificate already owns, so no setter follows. The BIGNUM
    // is freed before the check, as a throw would otherwise leak it.
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    check(serial != nullptr, "serial");
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" and "keyid:always" are worked out from the subject and issuer given
    // here, so both certificates must already hold what those values read.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, value);
    // Appends a copy, which leaves `ext` ours to free, again before the check can throw.
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added == 1, value);
}

// Returns a certificate with no issuer, extensions or signature; the caller must add them in that
// order. The caller also keeps its own hold on `key`.
CertPtr newCertificate(const char* commonName, EVP_PKEY* key) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    setRandomSerial(cert.get());
    // Starting an hour back lets a client whose clock runs slightly behind accept the certificate.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) != nullptr, "validity");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Nimbara Simulator"),
                                     -1, -1, 0) == 1,
          "name");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                     -1, 0) == 1,
          "name");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    return cert;
}

QByteArray toPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, since `data` points into the BIO's memory, which goes away on return.
    return QByteArray(data, static_cast<int>(size));
}

QByteArray toPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // passphrase.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}

// A leaf certificate for `altNames` with a fresh key, signed by `ca` with `caKey`.
std::pair<CertPtr, KeyPtr> signedServerCertificate(X509* ca, EVP_PKEY* caKey, const char* commonName,
                                                   const std::string& altNames) {
    KeyPtr serverKey = newKey();
    CertPtr server = newCertificate(commonName, serverKey.get());
    // Must equal the CA's subject name, or a client cannot link the two into a chain.
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca)) == 1, "issuer");
    addExtension(server.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca, NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca, NID_subject_alt_name, altNames.c_str());
    // Copies the CA's subject key identifier and fails when there is none, so the CA must have
    // that extension first.
    addExtension(server.get(), ca, NID_authority_key_identifier, "keyid:always");
    // Returns the signature's size, hence the test for more than 0 instead of 1.
    check(X509_sign(server.get(), caKey, EVP_sha256()) > 0, "server signature");
    return {std::move(server), std::move(serverKey)};
}

}  // namespace

SimCertificates::Issued SimCertificates::issue(const QStringList& subjectAltNames) const {
    check(!subjectAltNames.isEmpty(), "subject names");
    // The BIO reads the member's bytes in place without copying them, so they must stay unchanged
    // while it is in use.
    BioPtr caBio(BIO_new_mem_buf(caCertificatePem.constData(), static_cast<int>(caCertificatePem.size())));
    CertPtr ca(caBio ? PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(ca != nullptr, "CA certificate");
    BioPtr keyBio(BIO_new_mem_buf(caKeyPem.constData(), static_cast<int>(caKeyPem.size())));
    KeyPtr caKey(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(caKey != nullptr, "CA key");
    const std::string names = subjectAltNames.join(u',').toStdString();
    QString commonName = subjectAltNames.constFirst();
    // Drops the type prefix: "DNS:shop.test" gives "shop.test", and "IP:::1" gives "::1" as only
    // the first colon counts. Without a colon indexOf answers -1 and the whole entry is kept.
    commonName = commonName.mid(commonName.indexOf(u':') + 1);
    auto [server, serverKey] = signedServerCertificate(ca.get(), caKey.get(), commonName.toUtf8().constData(), names);
    return Issued{toPem(server.get()), toPem(serverKey.get())};
}

SimCertificates SimCertificates::generate() {
    KeyPtr caKey = newKey();
    CertPtr ca = newCertificate("Nimbara Simulator Test CA", caKey.get());
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    // A path length of 0 lets this CA sign server certificates but no further CA.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Hashes the CA's public key, which newCertificate has already set.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    auto [server, serverKey] = signedServerCertificate(ca.get(), caKey.get(), "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    // The values follow the order of the struct's fields. All four are QByteArray, so a swapped
    // pair would still compile.
    return SimCertificates{toPem(ca.get()), toPem(server.get()), toPem(serverKey.get()), toPem(caKey.get())};
}

}  // namespace nimbara::sim
