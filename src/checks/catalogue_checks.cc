/*
 * Builds the list of built-in checks, one shared, immutable instance of each check type, in the
 * order the catalogue shows them.
 */
#include "checks/catalogue_checks.h"

#include "checks/cloud.h"
#include "checks/dhcp_probe.h"
#include "checks/discovery.h"
#include "checks/dns.h"
#include "checks/latency.h"
#include "checks/ntp.h"
#include "checks/sip.h"
#include "checks/sip_alg_mirror.h"
#include "checks/sip_cproxy.h"
#include "checks/stun_probe.h"
#include "checks/tcp.h"
#include "checks/udp_media_probe.h"
#include "checks/vps_probe.h"

namespace corvane::checks {

// Returns thirteen new instances on each call; they are held through pointers to const Check, so
// nothing can alter a check through this list.
std::vector<std::shared_ptr<const engine::Check>> BuiltinChecks() {
  // One check per line, in catalogue order.
  // clang-format off
  return {
      std::make_shared<TCPPort>(),
      std::make_shared<Latency>(),
      std::make_shared<CloudReachability>(),
      std::make_shared<DNS>(),
      std::make_shared<SIPOptions>(),
      std::make_shared<Discovery>(),
      std::make_shared<VPSProbe>(),
      std::make_shared<DHCPProbe>(),
      std::make_shared<NTPProbe>(),
      std::make_shared<UDPMediaProbe>(),
      std::make_shared<STUNProbe>(),
      std::make_shared<SIPCproxyConsistency>(),
      std::make_shared<SIPALGMirror>(),
  };
  // clang-format on
}

}  // namespace corvane::checks
