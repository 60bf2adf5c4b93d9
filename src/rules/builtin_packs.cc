#include "rules/builtin_packs.h"

#include <algorithm>
#include <span>
#include <utility>

#include "resources/resources.h"
#include "rules/rule_pack_parser.h"
#include "templates/provider.h"

namespace corvane::resources {
std::span<const Entry> corvane_rules_builtin();  // generated from src/rules/builtin
}

namespace corvane::rules {

std::string ExpandProviderPlaceholders(std::string_view text) {
  namespace tp = templates;
  std::string all;
  for (std::string_view address : tp::kProviderSBCAddresses) {
    if (!all.empty()) all += ", ";
    all += address;
  }
  std::vector<std::pair<std::string, std::string>> values = {
      {"${PROVIDER_BLOCK}", std::string(tp::kProviderBlock)},
      {"${CPROXY_ADDRESSES}", all},
      {"${PROVISIONING_HOST}", std::string(tp::kProviderProvisioningHost)},
  };
  for (size_t i = 0; i < tp::kProviderSBCAddresses.size(); ++i) {
    values.emplace_back(std::string("${CPROXY_") + static_cast<char>('A' + i) + "}",
                        std::string(tp::kProviderSBCAddresses[i]));
  }
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '$') {
      for (const auto& [name, value] : values) {
        if (text.substr(i).starts_with(name)) {
          out += value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::vector<DiagnosticRulePack> BuiltinDiagnosticRulePacks() {
  std::vector<resources::Entry> files;
  for (const resources::Entry& e : resources::corvane_rules_builtin()) {
    if (e.path.find('/') == std::string_view::npos && e.path.ends_with(".yaml")) {
      files.push_back(e);
    }
  }
  std::sort(files.begin(), files.end(),
            [](const resources::Entry& a, const resources::Entry& b) { return a.path < b.path; });
  std::vector<DiagnosticRulePack> packs;
  for (const resources::Entry& e : files) {
    auto pack = parseDiagnosticRulePack(ExpandProviderPlaceholders(e.data),
                                        "builtin:" + std::string(e.path));
    if (pack) packs.push_back(std::move(*pack));
  }
  return packs;
}

}  // namespace corvane::rules
