#include "tests/support/TestCertificates.h"

#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace TestSupport {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

Key makeKey() {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        return false;
    }
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// An unsigned certificate for subjectKey named commonName, issued by issuer
// (by itself when issuer is null).
Certificate makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, long serial,
                            X509* issuer) {
    Certificate certificate(X509_new());
    if (!certificate) {
        return nullptr;
    }
    X509* raw = certificate.get();
    X509_NAME* subject = X509_get_subject_name(raw);
    const bool ok =
        X509_set_version(raw, 2) == 1 &&
        ASN1_INTEGER_set(X509_get_serialNumber(raw), serial) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(raw), -3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(raw), 86400) != nullptr &&
        X509_set_pubkey(raw, subjectKey) == 1 &&
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(raw, X509_get_subject_name(issuer != nullptr ? issuer : raw)) == 1;
    if (!ok) {
        return nullptr;
    }
    return certificate;
}

bool writePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool ok = certificate != nullptr ? PEM_write_X509(file, certificate) == 1
                                           : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0,
                                                                  nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

} // namespace

bool createTestCertificates(const std::string& folder, const std::vector<std::string>& names,
                            TestCertificates& out) {
    const Key caKey = makeKey();
    const Key serverKey = makeKey();
    if (!caKey || !serverKey) {
        return false;
    }
    const Certificate ca = makeCertificate(caKey.get(), "Kestrova Test Authority", 1, nullptr);
    if (!ca || !addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
        return false;
    }

    std::string alternativeNames;
    for (const std::string& name : names) {
        in6_addr scratch{};
        const bool isAddress = inet_pton(AF_INET, name.c_str(), &scratch) == 1 ||
                               inet_pton(AF_INET6, name.c_str(), &scratch) == 1;
        alternativeNames +=
            (alternativeNames.empty() ? "" : ",") + std::string(isAddress ? "IP:" : "DNS:") + name;
    }
    const Certificate server =
        makeCertificate(serverKey.get(), names.empty() ? "server" : names.front(), 2, ca.get());
    if (!server ||
        !addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
        !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        (!alternativeNames.empty() &&
         !addExtension(server.get(), ca.get(), NID_subject_alt_name, alternativeNames)) ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
        return false;
    }

    out.caFile = folder + "/ca.pem";
    out.certificateFile = folder + "/server.pem";
    out.keyFile = folder + "/server.key";
    return writePem(out.caFile, ca.get(), nullptr) &&
           writePem(out.certificateFile, server.get(), nullptr) &&
           writePem(out.keyFile, nullptr, serverKey.get());
}

} // namespace TestSupport
