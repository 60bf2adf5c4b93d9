#include "tests/net_peers/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace corvane::net_peers {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

// The context names the issuer so that an authority key identifier can be taken from the CA's
// subject key identifier; X509_add_ext stores a copy, so the built extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert NewCert(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  Require(cert != nullptr, "X509_new");
  // Version value 2 means X.509 v3, which the extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Backdating by an hour keeps the certificate valid for a verifier whose clock runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  // Mode "w" truncates any existing file; the closer flushes and closes it on every exit, throws
  // included.
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "w"));
  Require(f != nullptr, "open output file");
  if (cert != nullptr) Require(PEM_write_X509(f.get(), cert) == 1, "write certificate");
  if (key != nullptr) {
    Require(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "write key");
  }
}

}  // namespace

TestPki::TestPki() {
  ca_cert_ = dir_ / "ca.pem";
  server_cert_ = dir_ / "server.pem";
  server_key_ = dir_ / "server.key";

  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  Require(ca_key && server_key, "key generation");

  Cert ca = NewCert(ca_key.get(), "Corvane Test CA", 1);
  // Issuer equal to subject makes the CA self-signed.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server's authority key identifier ("keyid") is copied from this, so it must be added
  // before the server certificate is built.
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

  Cert server = NewCert(server_key.get(), "127.0.0.1", 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  // Signed with the CA's key, not the server's, so the chain verifies against ca.pem.
  Require(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  WritePem(ca_cert_, ca.get(), nullptr);
  WritePem(server_cert_, server.get(), nullptr);
  // No cipher is passed, so the private key is written unencrypted.
  WritePem(server_key_, nullptr, server_key.get());
}

}  // namespace corvane::net_peers
