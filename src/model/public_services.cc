#include "model/public_services.h"

namespace corvane::model {

PublicServices DefaultPublicServices() {
  return {
      .NTPServers = {"pool.ntp.org", "time.cloudflare.com", "time.google.com"},
      .STUNGeneral = "stun.cloudflare.com:3478",
      .STUNRTPRange = "stun.l.google.com:19302",
      .PublicIPServices = {"https://api.ipify.org", "https://icanhazip.com"},
      .DNSResolvers = {"8.8.8.8:53", "1.1.1.1:53"},
      .DNSQueryName = "google.com",
  };
}

}  // namespace corvane::model
