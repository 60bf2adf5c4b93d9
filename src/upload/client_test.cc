/*
 * Tests upload::Client against a local TestBackend, which records each request it receives and
 * answers with configured replies. The tests cover the shape of both posts, the cap on log entries
 * and the empty batch that sends nothing. They also check how status codes map to error texts,
 * that the base URL and path are joined unchanged, and that a missing URL or token sends nothing.
 * Most of the cases check that the bearer token appears in no error text, whether the request was
 * echoed, refused, unbuildable or cut off mid-token.
 */
#include "upload/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/json.h"
#include "model/scan_fixture.h"
#include "tests/backend/test_backend.h"

namespace corvane::upload {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Reply;
using ::testing::StartsWith;
using testing::TestBackend;

// A distinctive value, so a substring search for it in any error text reliably finds a leak.
constexpr char kToken[] = "tok-3f9a1c77e2b54d08";

class ClientTest : public ::testing::Test {
 protected:
  // Aggregate order sets BaseURL, Token and HTTPClient; RequestTimeout keeps its default. The
  // client points at http_, so it must not outlive the fixture.
  Client ClientFor(const std::string& url) const { return Client{url, kToken, &http_}; }
  net::HttpClient http_;
  TestBackend backend_;
};

TEST_F(ClientTest, PostsTheScanCompactlyWithTheBearerToken) {
  const model::ScanResult scan = model::FullScanFixture();
  ASSERT_TRUE(ClientFor(backend_.URL()).PostScan(net::Context(), scan));
  auto reqs = backend_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/v1/scans");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(reqs[0].body, model::WriteScanResult(scan));
  EXPECT_THAT(reqs[0].body, Not(HasSubstr("secret-probe-token")));
}

TEST_F(ClientTest, LogBatchIsCappedAndEmptyBatchesAreNotSent) {
  Client c = ClientFor(backend_.URL());
  // An empty batch succeeds without any request reaching the backend.
  ASSERT_TRUE(c.UploadLogsBatch(net::Context(), {}));
  EXPECT_TRUE(backend_.Requests().empty());

  // A batch longer than kMaxLogEntries; only the first 500 entries must arrive, in order, as the
  // checks of entries 0 and 499 show.
  std::vector<LogEntry> entries = AllResultLogEntries(model::LargeScanFixture(600));
  ASSERT_TRUE(c.UploadLogsBatch(net::Context(), entries));
  auto reqs = backend_.RequestsTo("/api/v1/logs/batch");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Bearer ") + kToken);
  auto body = nlohmann::ordered_json::parse(reqs[0].body);
  // The body's only key is "entries".
  ASSERT_EQ(body.size(), 1u);
  ASSERT_EQ(body["entries"].size(), 500u);
  EXPECT_EQ(body["entries"][0], ToJSON(entries[0]));
  EXPECT_EQ(body["entries"][499], ToJSON(entries[499]));
}

TEST_F(ClientTest, StatusCodesDecideTheOutcome) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // "" for success
  };
  // 200, 299, 400 and 499 test the edges of the two ranges. The 17 MiB reply passes because the
  // read stops at 4096 bytes, and the 5000-byte rejection keeps exactly 4096. A 302 fails as
  // "backend returned" because redirects are not followed.
  const Case cases[] = {
      {200, "{}", ""},
      {204, "", ""},
      {299, "", ""},
      // Only the first 4096 bytes of an answer are read: a long one is no failure.
      {200, std::string(17 << 20, 'x'), ""},
      {302, "", "backend returned 302"},
      {401, "bad token", "backend rejected upload (HTTP 401): bad token"},
      {499, "no", "backend rejected upload (HTTP 499): no"},
      {400, std::string(5000, 'x'),
       "backend rejected upload (HTTP 400): " + std::string(4096, 'x')},
      {500, "oops", "backend returned 500"},
      {503, "", "backend returned 503"},
  };
  Client c = ClientFor(backend_.URL());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.status);
    backend_.SetReply("/api/v1/logs/batch", Reply{k.status, k.body});
    // postJSON is public and is called directly; the "logs" label does not change any message.
    auto got = c.postJSON(net::Context(), "/api/v1/logs/batch", "{}", "logs");
    if (k.error.empty()) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, k.error);
    }
  }
}

TEST_F(ClientTest, ATrailingSlashIsKeptInThePath) {
  ASSERT_TRUE(ClientFor(backend_.URL() + "/").PostScan(net::Context(), model::FullScanFixture()));
  ASSERT_EQ(backend_.Requests().size(), 1u);
  // BaseURL and path are concatenated with no normalising: a URL ending in "/" plus
  // "/api/v1/scans" gives "//api/v1/scans".
  EXPECT_EQ(backend_.Requests()[0].path, "//api/v1/scans");
}

TEST_F(ClientTest, ErrorsNeverCarryTheToken) {
  // A backend that echoes the credential back in its rejection.
  backend_.SetDefaultReply(Reply{403, std::string("token ") + kToken + " is not known"});
  auto echoed = ClientFor(backend_.URL()).PostScan(net::Context(), model::FullScanFixture());
  ASSERT_FALSE(echoed);
  EXPECT_EQ(echoed.error().message,
            "backend rejected upload (HTTP 403): token [redacted] is not known");

  // Port 1 on loopback, where nothing is expected to listen, gives a transport error. The message
  // names the method and URL, but not the Authorization header.
  auto refused = ClientFor("http://127.0.0.1:1").PostScan(net::Context(), model::FullScanFixture());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message,
              StartsWith("post scan: POST http://127.0.0.1:1/api/v1/scans: "));
  EXPECT_THAT(refused.error().message, Not(HasSubstr(kToken)));

  // The ftp scheme is rejected by request validation before anything is sent.
  auto unbuildable =
      ClientFor("ftp://127.0.0.1").PostScan(net::Context(), model::FullScanFixture());
  ASSERT_FALSE(unbuildable);
  EXPECT_THAT(unbuildable.error().message, StartsWith("build request: "));

  Client broken = ClientFor(backend_.URL());
  // A CR LF in the token would add a header line; validation refuses the request. The count of 1
  // then shows that only the echoed case reached the backend.
  broken.Token = std::string(kToken) + "\r\nX-Evil: 1";
  auto forged = broken.PostScan(net::Context(), model::FullScanFixture());
  ASSERT_FALSE(forged);
  EXPECT_THAT(forged.error().message, StartsWith("build request: "));
  EXPECT_THAT(forged.error().message, Not(HasSubstr(kToken)));
  EXPECT_EQ(backend_.Requests().size(), 1u);

  // The read stops at 4096 bytes inside an echoed token: no piece of it is kept.
  backend_.SetDefaultReply(Reply{403, std::string(4090, 'x') + kToken});
  auto cut = ClientFor(backend_.URL()).PostScan(net::Context(), model::FullScanFixture());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "backend rejected upload (HTTP 403): " + std::string(4090, 'x'));
}

TEST_F(ClientTest, MissingURLOrTokenSendsNothing) {
  // Both missing settings are caught before a request is built, and the empty request log confirms
  // nothing was sent.
  Client no_url = ClientFor("");
  EXPECT_EQ(no_url.PostScan(net::Context(), model::FullScanFixture()).error().message,
            "backend_url not configured");
  Client no_token = ClientFor(backend_.URL());
  no_token.Token.clear();
  EXPECT_EQ(no_token.PostScan(net::Context(), model::FullScanFixture()).error().message,
            "token not configured");
  EXPECT_TRUE(backend_.Requests().empty());
}

}  // namespace
}  // namespace corvane::upload
