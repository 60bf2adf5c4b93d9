// A throw-away certificate authority for loopback TLS tests.
//
// Made fresh for each use, so no key is committed and nothing expires in the repository. The
// server certificate names 127.0.0.1 and "localhost"; a client trusts it only when handed
// ca_cert(), which is how tests show that verification is really on.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace corvane::net_peers {

class TestPki {
 public:
  /// Writes ca.pem, server.pem and server.key into a new temporary directory. Throws
  /// std::runtime_error when OpenSSL or the file system fails.
  TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& ca_cert() const { return ca_cert_; }
  const std::string& server_cert() const { return server_cert_; }
  const std::string& server_key() const { return server_key_; }

 private:
  testing::TempDir dir_;
  std::string ca_cert_;
  std::string server_cert_;
  std::string server_key_;
};

}  // namespace corvane::net_peers
