// An HTTPS server on 127.0.0.1 for client and check tests.
//
// It answers every path with a fixed status after an optional delay and counts how many
// requests it is serving at the same moment. Special paths: "/echo" answers 200 with the
// request body and the "X-Test" request header in the response body as "<header>|<body>";
// "/redirect" answers 302 to "/"; "/hang" holds the request until the peer is destroyed.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tests/net_peers/test_pki.h"

namespace corvane::net_peers {

struct HttpsPeerOptions {
  int status = 200;                    // the answer for every other path
  std::chrono::milliseconds delay{0};  // before each answer
  int threads = 8;                     // requests served at once (at most)
};

class HttpsPeer {
 public:
  /// Listens on 127.0.0.1 at a free port with the PKI's server certificate. Throws
  /// std::runtime_error when the server cannot start.
  HttpsPeer(const TestPki& pki, HttpsPeerOptions options = {});
  /// Releases held requests and stops the server.
  ~HttpsPeer();
  HttpsPeer(const HttpsPeer&) = delete;
  HttpsPeer& operator=(const HttpsPeer&) = delete;

  int port() const;
  /// "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;
  /// The largest number of requests that were being served at the same moment.
  int max_in_flight() const;
  /// Requests answered or held so far.
  int requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::net_peers
