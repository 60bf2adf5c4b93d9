#include "checks/catalogue_checks.h"

#include "checks/cloud.h"
#include "checks/dns.h"
#include "checks/latency.h"
#include "checks/tcp.h"

namespace corvane::checks {

std::vector<std::shared_ptr<const engine::Check>> BuiltinChecks() {
  return {
      std::make_shared<TCPPort>(),
      std::make_shared<Latency>(),
      std::make_shared<CloudReachability>(),
      std::make_shared<DNS>(),
  };
}

}  // namespace corvane::checks
