#include "checks/catalogue_checks.h"

#include <gtest/gtest.h>

#include "engine/catalogue.h"

namespace corvane::checks {
namespace {

TEST(BuiltinChecksTest, CatalogueOrderAndNames) {
  auto checks = BuiltinChecks();
  std::vector<std::string> ids;
  for (const auto& check : checks) {
    ids.push_back(check->ID());
    // Names agree with the catalogue entry for the identifier.
    EXPECT_EQ(check->Name(), engine::DefaultMetadata(check->ID(), "").Name) << check->ID();
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"tcp_port", "latency", "cloud_reachability", "dns",
                                           "sip_options", "discovery", "dhcp_probe",
                                           "ntp_probe", "stun_probe", "sip_cproxy_consistency"}));
}

}  // namespace
}  // namespace corvane::checks
