/*
 * Builds the finding for a diagnostic rule whose conditions matched. Helpers map severity words to
 * fixed levels, turn arbitrary text into ID parts, and trim, deduplicate and sort text lists. The
 * finding's status follows from the normalized severity. Its evidence records each condition next
 * to the fact it was checked against.
 */
#include "rules/rule_finding.h"

#include <algorithm>
#include <set>

#include "base/unicode_text.h"
#include "model/enums.h"

namespace corvane::rules {

std::string normalizeRuleSeverity(std::string_view severity) {
  namespace fs = model::finding_severity;
  const std::string s = ToLower(TrimSpace(severity));
  if (s == "low" || s == "info") return fs::kInfo;
  if (s == "high" || s == "error") return fs::kError;
  if (s == "critical") return fs::kCritical;
  return fs::kWarning;
}

std::string sanitizeFindingPart(std::string_view part) {
  std::string_view t = TrimSpace(part);
  if (t.empty()) return "unknown";
  std::string out;
  out.reserve(t.size());
  // Worked: "café 1" becomes "caf__1", since the two bytes of "é" give one "_" and the space gives
  // another.
  for (size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    out += keep ? static_cast<char>(c) : '_';
    // Skip the continuation bytes of a multi-byte character so it becomes a single "_".
    size_t len = 1;
    // A lead byte of 0xC0 or above sets the expected length. The loop stops early at a byte that
    // is not a continuation, so a cut-off sequence never swallows the next character. A lone
    // continuation byte becomes its own "_".
    if (c >= 0xC0) {
      size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      while (len < want && i + len < t.size() &&
             (static_cast<unsigned char>(t[i + len]) & 0xC0) == 0x80) {
        ++len;
      }
    }
    i += len;
  }
  return out;
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts) {
  // std::set both removes repeats and sorts by byte value. " a" and "a" merge because each is
  // trimmed first.
  std::set<std::string> seen;
  for (const std::string& t : texts) {
    std::string_view trimmed = TrimSpace(t);
    if (!trimmed.empty()) seen.emplace(trimmed);
  }
  return std::vector<std::string>(seen.begin(), seen.end());
}

model::Finding diagnosticFinding(std::string_view scan_id, const DiagnosticFactTable& facts,
                                 const DiagnosticRulePack& pack, const DiagnosticRule& rule) {
  model::Finding f;
  f.ID = sanitizeFindingPart(scan_id) + "::rulepack::" + sanitizeFindingPart(pack.ID) +
         "::" + sanitizeFindingPart(rule.ID);
  f.CheckID = "diagnostic_signature";
  f.Severity = normalizeRuleSeverity(rule.Severity);
  f.Title = rule.Name;
  f.Description = IsBlank(rule.Description) ? rule.Name : rule.Description;
  f.Impact = IsBlank(rule.Impact)
                 ? "This pattern can affect network reliability, security, or VoIP service quality."
                 : rule.Impact;
  if (!rule.SuggestedActions.empty()) f.SuggestedActions = rule.SuggestedActions;
  std::vector<std::string> tags = rule.Tags;
  // The fixed tags are added before deduplication, so a rule that already lists them does not
  // repeat them.
  tags.push_back("diagnostic_signature");
  tags.push_back("passive");
  f.Tags = uniqueStrings(tags);
  std::vector<std::string> references = pack.References;
  references.insert(references.end(), rule.References.begin(), rule.References.end());
  f.References = uniqueStrings(references);
  f.Category = IsBlank(rule.Category) ? "diagnostic" : rule.Category;
  // Status uses the normalized severity, so "high" in a rule fails the finding while an unknown
  // word only warns.
  f.Status = (f.Severity == model::finding_severity::kCritical ||
              f.Severity == model::finding_severity::kError)
                 ? model::status::kFail
                 : model::status::kWarn;
  f.Certainty = model::certainty::kInferred;

  model::Value matched = model::Value::array();
  for (const DiagnosticCondition& c : rule.Conditions) {
    // A condition on an absent fact still gets an entry, with observed null. A present fact is
    // copied whole, lists included.
    auto it = facts.find(c.Field);
    model::Value entry = model::Value::object();
    entry["field"] = c.Field;
    entry["operator"] = c.Operator;
    entry["value"] = c.Value;
    entry["observed"] = it == facts.end() ? model::Value() : it->second;
    matched.push_back(std::move(entry));
  }
  // Filled by assignment: an initializer list would copy the observed values a second time.
  f.Evidence["rule_pack_id"] = pack.ID;
  f.Evidence["rule_pack_name"] = pack.Name;
  f.Evidence["rule_pack_version"] = pack.Version;
  f.Evidence["rule_id"] = rule.ID;
  f.Evidence["confidence"] = IsBlank(rule.Confidence) ? "medium" : rule.Confidence;
  f.Evidence["matched_conditions"] = std::move(matched);
  return f;
}

}  // namespace corvane::rules
