/*
 * Checks that DescribeConfig's text parses back as YAML to the same values without the token, and
 * that values left unset print as the Config defaults.
 */
#include "cli/config_command.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace corvane::cli {
namespace {

TEST(DescribeConfigTest, ReadsBackAsTheSameConfigurationWithoutTheToken) {
  config::Config cfg;
  cfg.BackendURL = "https://dravik.example";
  cfg.Token = "s3cret-token";
  cfg.Probes = {{"east", "tcp://e.example:7090"}};
  // A name with embedded double quotes must survive Quote and read back unchanged.
  cfg.DiagnosticRulePacks = {"/etc/corvane/packs", "odd \"name\".yaml"};
  cfg.PublicServices.NTPServers = {"ntp.lab.test", "198.18.0.9:123"};

  const std::string text = DescribeConfig(cfg);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find("token: # set (not shown)"), std::string::npos);

  YAML::Node doc = YAML::Load(text);
  EXPECT_EQ(doc["backend_url"].as<std::string>(), cfg.BackendURL);
  // The token line keeps only a comment after the key, so it parses as null and the secret never
  // appears.
  EXPECT_TRUE(doc["token"].IsNull());
  EXPECT_EQ(doc["probes"][0]["url"].as<std::string>(), "tcp://e.example:7090");
  EXPECT_EQ(doc["diagnostic_rule_packs"].as<std::vector<std::string>>(), cfg.DiagnosticRulePacks);
  const YAML::Node s = doc["public_services"];
  EXPECT_EQ(s["ntp_servers"].as<std::vector<std::string>>(), cfg.PublicServices.NTPServers);
  EXPECT_EQ(s["stun_rtp_range"].as<std::string>(), "stun.l.google.com:19302");
  EXPECT_EQ(s["dns_resolvers"].as<std::vector<std::string>>(),
            (std::vector<std::string>{"8.8.8.8:53", "1.1.1.1:53"}));
  EXPECT_EQ(s["dns_query_name"].as<std::string>(), "google.com");
}

}  // namespace
}  // namespace corvane::cli
