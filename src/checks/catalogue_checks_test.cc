#include "checks/catalogue_checks.h"

#include <gtest/gtest.h>

#include "engine/catalogue.h"

namespace corvane::checks {
namespace {

TEST(BuiltinChecksTest, CatalogueOrder) {
  std::vector<std::string> ids;
  for (const auto& check : BuiltinChecks()) ids.push_back(check->ID());
  EXPECT_EQ(ids, (std::vector<std::string>{"tcp_port", "latency", "cloud_reachability", "dns",
                                           "sip_options", "discovery", "vps_probe", "dhcp_probe",
                                           "ntp_probe", "udp_media_probe", "stun_probe",
                                           "sip_cproxy_consistency", "sip_alg_mirror"}));
}

// A check's identity is written once; its ID, Name and every base result must agree with the
// check's own catalogue entry (an unknown ID gets the fallback entry, whose name is empty here).
TEST(BuiltinChecksTest, IdentityAndBaseResultsMatchTheCatalogue) {
  for (const auto& check : BuiltinChecks()) {
    SCOPED_TRACE(check->ID());
    const model::CheckMetadata entry = engine::DefaultMetadata(check->ID(), "");
    EXPECT_EQ(entry.ID, check->ID());
    EXPECT_EQ(entry.Name, check->Name());
    const std::vector<model::Result> bases = check->BaseResults();
    EXPECT_FALSE(bases.empty()) << "every check offers its base results";
    for (const model::Result& base : bases) {
      EXPECT_EQ(base.CheckID, entry.ID);
      // A base may qualify the name of its kind ("SIP OPTIONS Probe (UDP)").
      EXPECT_TRUE(base.CheckName.starts_with(entry.Name)) << base.CheckName;
    }
  }
}

}  // namespace
}  // namespace corvane::checks
