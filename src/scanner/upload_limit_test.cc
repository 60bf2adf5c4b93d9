// The production limit of the whole upload, run on its own so that its 15 seconds pass in
// parallel with other tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "model/scan_fixture.h"
#include "scanner/upload.h"
#include "tests/backend/test_backend.h"

namespace corvane::scanner {
namespace {

TEST(UploadLimitTest, ABackendThatNeverAnswersEndsAfterAbout15Seconds) {
  testing::TestBackend backend;
  backend.SetReply("/api/v1/scans", testing::Reply{200, "{}", testing::Reply::kNever});
  config::Config cfg{.BackendURL = backend.URL(), .Token = "tok-limit"};
  std::ostringstream diag_text;
  log::DiagLog diag(diag_text);

  const auto start = std::chrono::steady_clock::now();
  auto up = Upload(net::Context(), cfg, nullptr, model::FullScanFixture(), diag);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(up);
  EXPECT_THAT(up.error().message, ::testing::HasSubstr(": post scan: "));
  EXPECT_GE(elapsed, std::chrono::milliseconds(14500));
  EXPECT_LT(elapsed, std::chrono::seconds(25));
}

}  // namespace
}  // namespace corvane::scanner
