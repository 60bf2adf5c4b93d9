/*
 * Table test of detectNATType. Each case gives an external address, a peer "host:port" and an
 * interface list, and expects the first step that matches. Together the cases pin the order of the
 * steps, the edges of each private range, exact-text interface matching for IPv4 and IPv6, and
 * peer values that cannot be parsed.
 */
#include "checks/nat_type.h"

#include <gtest/gtest.h>

namespace corvane::checks {
namespace {

TEST(NATTypeTest, ClassifiesInStepOrder) {
  // The list includes a private address so the test can show that the private-range step wins over
  // an interface match.
  const Expected<std::vector<std::string>> local =
      std::vector<std::string>{"127.0.0.1", "10.0.0.2", "203.0.113.7", "2001:db8::7"};
  // An enumeration error: the interface step is skipped, so even an address that would match a
  // local interface ends as "nat".
  const Expected<std::vector<std::string>> unlisted = Fail("list interfaces: denied");
  struct Case {
    const char* external;
    const char* peer;
    const Expected<std::vector<std::string>>* ips;
    NATClassification want;
  };
  const Case cases[] = {
      {"", "", &local, {"unknown", false}},
      {"not-an-ip", "198.51.100.1:4000", &local, {"unknown", false}},
      {"10.0.0.2", "", &local, {"double_nat", true}},  // private wins over a local match
      {"172.31.255.255", "", &local, {"double_nat", true}},
      {"172.32.0.1", "", &local, {"nat", true}},
      {"192.168.0.10", "", &local, {"double_nat", true}},
      {"100.64.1.2", "", &local, {"double_nat", true}},
      {"100.128.0.1", "", &local, {"nat", true}},
      {"203.0.113.7", "198.51.100.1:4000", &local, {"none", false}},
      {"2001:db8::7", "", &local, {"none", false}},
      {"203.0.113.7", "", &unlisted, {"nat", true}},
      {"198.51.100.1", "198.51.100.2:4000", &local, {"symmetric_nat", true}},
      {"198.51.100.1", "198.51.100.1:4000", &local, {"nat", true}},
      {"2001:db8::1", "[2001:db8::2]:4000", &local, {"symmetric_nat", true}},
      {"2001:db8::1", "[2001:db8::1]:4000", &local, {"nat", true}},
      {"198.51.100.1", "no-port", &local, {"nat", true}},
      {"198.51.100.1", ":4000", &local, {"nat", true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detectNATType(c.external, c.peer, *c.ips), c.want) << c.external << " / " << c.peer;
  }
}

}  // namespace
}  // namespace corvane::checks
