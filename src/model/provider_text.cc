#include "model/provider_text.h"

#include <utility>
#include <vector>

#include "model/provider.h"

namespace corvane::model {

std::string ExpandProviderPlaceholders(std::string_view text) {
  std::string all;
  for (std::string_view a : kProviderSBCAddresses) {
    if (!all.empty()) all += ", ";
    all += a;
  }
  const std::vector<std::pair<std::string_view, std::string>> values = {
      {"${PROVIDER_BLOCK}", std::string(kProviderBlock)},
      {"${CPROXY_A}", std::string(kProviderSBCAddresses[0])},
      {"${CPROXY_B}", std::string(kProviderSBCAddresses[1])},
      {"${CPROXY_C}", std::string(kProviderSBCAddresses[2])},
      {"${CPROXY_D}", std::string(kProviderSBCAddresses[3])},
      {"${CPROXY_E}", std::string(kProviderSBCAddresses[4])},
      {"${CPROXY_F}", std::string(kProviderSBCAddresses[5])},
      {"${CPROXY_ADDRESSES}", all},
      {"${PROVISIONING_HOST}", std::string(kProviderProvisioningHost)},
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '$') {
      for (const auto& [key, value] : values) {
        if (text.substr(i, key.size()) == key) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string ProviderProxiesBySite() {
  std::string out;
  for (size_t site = 0; site < kProviderSites.size(); ++site) {
    std::string_view first = kProviderSBCAddresses[2 * site];
    std::string_view second = kProviderSBCAddresses[2 * site + 1];
    if (!out.empty()) out += ", ";
    out += kProviderSites[site];
    out += ": ";
    out += first;
    out += "/";
    out += second.substr(second.rfind('.') + 1);
  }
  return out;
}

}  // namespace corvane::model
