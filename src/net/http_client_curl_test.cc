/*
 * Exercises HttpClient::Do end to end against a local HTTPS peer whose certificate comes from a
 * test PKI, and also tests ValidateRequest on its own. Each test starts its own HttpsPeer and
 * checks the status, the body, how many requests the peer counted, and the exact error text, which
 * Do prefixes with the method and URL. The time-limit and cancellation tests also bound the
 * elapsed time, so a wait that ignores its limit fails instead of hanging.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/http_client.h"
#include "tests/net_peers/https_peer.h"
#include "tests/net_peers/test_pki.h"

namespace corvane::net {
namespace {

using namespace std::chrono_literals;
using net_peers::HttpsPeer;
using net_peers::HttpsPeerOptions;
using net_peers::TestPki;

class HttpClientTest : public ::testing::Test {
 protected:
  // Declared before client_ so the test CA exists when client_'s initialiser reads ca_cert();
  // members are built in declaration order.
  TestPki pki_;
  HttpClient client_{HttpClientOptions{.extra_ca_file = pki_.ca_cert()}};
};

// A 404 or 500 is still a successful response, not an error; HEAD puts curl in no-body mode, so
// only GET gets the "peer answer" body.
TEST_F(HttpClientTest, AnyStatusIsAResponse) {
  for (int status : {200, 404, 500}) {
    HttpsPeer peer(pki_, {.status = status});
    for (const char* method : {"HEAD", "GET"}) {
      auto response = client_.Do(Context(), {.method = method, .url = peer.url("/")});
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->status, status) << method;
      EXPECT_EQ(response->body, std::string(method) == "GET" ? "peer answer" : "") << method;
    }
  }
}

TEST_F(HttpClientTest, PostSendsBodyAndHeaders) {
  HttpsPeer peer(pki_);
  // For POST, Do removes curl's Expect header; with that header, a body of this size would first
  // wait for a 100 Continue answer.
  std::string body(100000, 'x');  // large enough that curl would otherwise ask to continue
  auto response =
      client_.Do(Context(), {.method = "POST",
                             .url = peer.url("/echo"),
                             .headers = {{"X-Test", "v1"}, {"Content-Type", "application/json"}},
                             .body = body});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  // The size check fails readably first, and comparing through EXPECT_TRUE keeps gtest from
  // printing a 100000-byte string. The test expects the X-Test value, a bar, then the body.
  EXPECT_EQ(response->body.size(), body.size() + 3);
  EXPECT_TRUE(response->body == "v1|" + body);
}

// Without follow_redirects the 302 itself is the answer and the peer sees one request; following
// adds two more, the redirect and its target, for 3.
TEST_F(HttpClientTest, RedirectIsTheAnswerUnlessFollowed) {
  HttpsPeer peer(pki_);
  auto first = client_.Do(Context(), {.method = "HEAD", .url = peer.url("/redirect")});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(peer.requests(), 1);

  auto followed = client_.Do(
      Context(), {.method = "GET", .url = peer.url("/redirect"), .follow_redirects = true});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(peer.requests(), 3);
}

TEST_F(HttpClientTest, UntrustedCertificateFails) {
  HttpsPeer peer(pki_);
  // Trusts only libcurl's or OpenSSL's default CA set, which lacks the test CA, so verification
  // fails in the TLS handshake and no HTTP request reaches the peer.
  HttpClient system_roots_only;
  auto response = system_roots_only.Do(Context(), {.method = "HEAD", .url = peer.url("/")});
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().message.starts_with("HEAD " + peer.url("/") + ": "))
      << response.error().message;
  EXPECT_NE(response.error().message.find("certificate"), std::string::npos)
      << response.error().message;
  EXPECT_EQ(peer.requests(), 0);
}

TEST_F(HttpClientTest, UnreadableCAFileFailsEveryRequest) {
  HttpsPeer peer(pki_);
  // The constructor cannot load this file and records why, and Do returns that reason before any
  // transfer starts.
  HttpClient client(HttpClientOptions{.extra_ca_file = pki_.ca_cert() + ".missing"});
  auto response = client.Do(Context(), {.method = "HEAD", .url = peer.url("/")});
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().message.starts_with("HEAD " + peer.url("/") + ": load CA file " +
                                                   pki_.ca_cert() + ".missing: "))
      << response.error().message;
  EXPECT_EQ(peer.requests(), 0);
}

TEST_F(HttpClientTest, BodyCanBeSkippedOrBounded) {
  HttpsPeer peer(pki_);
  // With read_body off, WriteBody stops at the first chunk and marks the stop as deliberate, so
  // the response keeps its status with an empty body.
  auto skipped = client_.Do(Context(), {.url = peer.url("/"), .read_body = false});
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_EQ(skipped->status, 200);
  EXPECT_EQ(skipped->body, "");

  // The 11-byte "peer answer" exceeds 4 bytes and truncate_body is off, so the transfer fails as
  // too large.
  auto bounded = client_.Do(Context(), {.url = peer.url("/"), .max_body_bytes = 4});
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error().message, "GET " + peer.url("/") + ": response body exceeds 4 bytes");
}

TEST_F(HttpClientTest, TimeLimitEndsAHeldRequest) {
  HttpsPeer peer(pki_);
  auto start = Clock::now();
  // There is no context deadline, so curl's own 300 ms limit ends the held request and curl's
  // message is passed through.
  auto response = client_.Do(Context(), {.url = peer.url("/hang"), .timeout = 300ms});
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().message.find("timed out"), std::string::npos)
      << response.error().message;
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(HttpClientTest, ContextDeadlineShortensTheLimit) {
  HttpsPeer peer(pki_);
  // The context's 300 ms deadline comes first, so either the loop's ctx.Err() check or
  // TransferResult's mapping of curl's time-out reports the context's message.
  auto response = client_.Do(Context().WithTimeout(300ms), {.url = peer.url("/hang")});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "GET " + peer.url("/hang") + ": context deadline exceeded");
}

TEST_F(HttpClientTest, CancellationWakesTheTransfer) {
  HttpsPeer peer(pki_);
  Canceller canceller;
  std::jthread cancel_later([&] {
    std::this_thread::sleep_for(200ms);
    canceller.Cancel();
  });
  auto start = Clock::now();
  // With a 60 s request limit, only the cancel descriptor waking curl_multi_poll can end the call
  // this soon.
  auto response = client_.Do(canceller.context(), {.url = peer.url("/hang"), .timeout = 60s});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "GET " + peer.url("/hang") + ": context canceled");
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(HttpClientTest, CancelledContextSendsNothing) {
  HttpsPeer peer(pki_);
  Canceller canceller;
  // Already cancelled, so Do's ctx.Err() check stops it before a transfer is built and nothing is
  // sent.
  canceller.Cancel();
  auto response = client_.Do(canceller.context(), {.url = peer.url("/")});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "GET " + peer.url("/") + ": context canceled");
  EXPECT_EQ(peer.requests(), 0);
}

TEST(HttpRequestTest, RequestsThatCannotBeBuilt) {
  struct Case {
    HttpRequest request;
    std::string error;
  };
  // Port 70000 and the space in the host make curl's URL parser fail; only the prefix is fixed,
  // because the reason is curl's own text.
  const Case cases[] = {
      {{.method = "PUT", .url = "https://127.0.0.1:1/"},
       "PUT https://127.0.0.1:1/: unsupported method"},
      {{.method = "HEAD", .url = "ftp://127.0.0.1/"},
       "HEAD ftp://127.0.0.1/: unsupported protocol scheme \"ftp\""},
      {{.method = "HEAD", .url = "https://127.0.0.1:70000"}, "HEAD https://127.0.0.1:70000: "},
      {{.method = "HEAD", .url = "https://a b:443"}, "HEAD https://a b:443: "},
      {{.method = "GET", .url = "https://127.0.0.1:1/", .headers = {{"X", "a\r\nInjected: 1"}}},
       "GET https://127.0.0.1:1/: invalid header field"},
  };
  for (const auto& c : cases) {
    auto valid = ValidateRequest(c.request);
    ASSERT_FALSE(valid) << c.request.url;
    EXPECT_TRUE(valid.error().message.starts_with(c.error)) << valid.error().message;
    // A default client must fail with the identical message, since Do validates before it checks
    // trust or context.
    auto response = HttpClient().Do(Context(), c.request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message, valid.error().message);
  }
  EXPECT_TRUE(ValidateRequest({.method = "HEAD", .url = "https://127.0.0.1:443"}));
}

}  // namespace
}  // namespace corvane::net
