/*
 * Checks the embedded page. Each expected file must be found with its suffix-based type, while
 * unknown and parent-relative paths find nothing. index.html must load only its two external
 * scripts, with no inline handlers or styles, and must carry the content security policy. app.js
 * must repeat the model's provider constants.
 */
#include "ui/assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "model/provider.h"

namespace corvane::ui {
namespace {

TEST(AssetsTest, ThePageIsEmbeddedWithItsTypes) {
  const std::pair<const char*, const char*> files[] = {
      {"", "text/html; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"bridge.js", "text/javascript; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"corvane_logo.png", "image/png"},
  };
  for (auto [path, type] : files) {
    auto asset = FindAsset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->content_type, type) << path;
    EXPECT_FALSE(asset->data.empty()) << path;
  }
  // The PNG signature at the start shows the stored bytes are the image itself.
  EXPECT_TRUE(FindAsset("corvane_logo.png")->data.starts_with("\x89PNG\r\n"));
  EXPECT_FALSE(FindAsset("../CMakeLists.txt"));
  EXPECT_FALSE(FindAsset("nothing.js"));
}

TEST(AssetsTest, PageRunsUnderTheStrictPolicy) {
  const std::string html(FindAsset("index.html")->data);
  // Only external scripts, bridge first; no inline handlers or styles.
  std::regex script("<script([^>]*)>([^<]*)</script>");
  std::vector<std::string> sources;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[2].str(), "");
    sources.push_back((*it)[1].str());
  }
  EXPECT_EQ(sources, (std::vector<std::string>{" src=\"bridge.js\"", " src=\"app.js\""}));
  EXPECT_FALSE(std::regex_search(html, std::regex("\\son[a-z]+=|style=")));
  // Only the first 60 characters of the policy are looked for, so that prefix must appear in the
  // page verbatim.
  EXPECT_NE(html.find(kContentSecurityPolicy, 0, 60), std::string::npos);
}

TEST(AssetsTest, ProviderTextsOfThePageAreTheModelsOwn) {
  const std::string js(FindAsset("app.js")->data);
  EXPECT_NE(js.find("const PROVIDER_SBC_BLOCK = '" + std::string(model::kProviderBlock) + "';"),
            std::string::npos);
  EXPECT_NE(js.find("const PROVISIONING_ENDPOINT = '" +
                    std::string(model::kProviderProvisioningHost) + ":443';"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::ui
