/*
 * Parses pack YAML with yaml-cpp into a DiagnosticRulePack and then validates it. The Decoder
 * walks mapping keys and reads the known ones through typed readers, ignoring unknown keys. The
 * first type error throws a DecodeError carrying a line and column and a dotted path such as
 * "rules[0].severity", which the entry point catches and wraps with the source name. One budget,
 * charged for each list item and each byte of text and handed to YAMLValue for condition values,
 * bounds the work done on alias-heavy input.
 */
#include "rules/rule_pack_parser.h"

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <exception>
#include <string>

#include "rules/rule_pack_validation.h"
#include "rules/yaml_value.h"

namespace corvane::rules {
namespace {

// Internal to the decoder: carries the first problem out of the nested readers.
struct DecodeError {
  std::string message;
};

std::string where(const YAML::Node& node) {
  YAML::Mark m = node.Mark();
  if (m.is_null()) return "";
  return "line " + std::to_string(m.line + 1) + ", column " + std::to_string(m.column + 1) + ": ";
}

[[noreturn]] void fail(const YAML::Node& node, const std::string& path, const std::string& what) {
  throw DecodeError{where(node) + path + ": " + what};
}

// A missing key and an explicit null (`~` or no value) are treated alike, and the field keeps its
// default.
bool isNull(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

class Decoder {
 public:
  explicit Decoder(size_t budget) : budget_{budget} {}

  DiagnosticRulePack pack(const YAML::Node& root) {
    DiagnosticRulePack pack;
    // An empty document gives an empty pack, and the validation step then reports what is missing.
    if (isNull(root)) return pack;
    if (!root.IsMap()) fail(root, "document", "expected a mapping");
    // Unknown keys are ignored; each known key replaces the field it sets.
    forEachEntry(root, [&](const std::string& key, const YAML::Node& v) {
      if (key == "id") pack.ID = text(v, key);
      if (key == "name") pack.Name = text(v, key);
      if (key == "version") pack.Version = text(v, key);
      if (key == "kind") pack.Kind = text(v, key);
      if (key == "source") pack.Source = text(v, key);
      if (key == "updated") pack.Updated = text(v, key);
      if (key == "description") pack.Description = text(v, key);
      if (key == "references") pack.References = texts(v, key);
      if (key == "policy") pack.Policy = policy(v);
      if (key == "rules") {
        // clear() makes a second `rules` entry, if the map yields one, replace the first list
        // instead of extending it.
        pack.Rules.clear();
        list(v, key, [&](const YAML::Node& item, const std::string& p) {
          pack.Rules.push_back(rule(item, p));
        });
      }
    });
    return pack;
  }

 private:
  // Every record and every byte of text costs budget, so that aliases cannot multiply a small
  // document into gigabytes of records.
  void spend(const YAML::Node& node, size_t cost) {
    // The check comes before the subtraction, so the counter never wraps around; running out fails
    // the whole parse.
    if (budget_.nodes_left < cost) {
      throw DecodeError{where(node) + "too many values (aliases expand too far)"};
    }
    budget_.nodes_left -= cost;
  }

  template <class F>
  void forEachEntry(const YAML::Node& map, F&& field) {
    // Only scalar keys are considered; an entry whose key is a list or map is skipped without
    // error.
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it->first.IsScalar()) field(it->first.Scalar(), it->second);
    }
  }

  template <class F>
  void list(const YAML::Node& node, const std::string& path, F&& item) {
    // `tags:` with no value reads as an empty list, the same as leaving the key out.
    if (isNull(node)) return;
    if (!node.IsSequence()) fail(node, path, "expected a list");
    size_t i = 0;
    for (const YAML::Node& entry : node) {
      // Each item costs 1 even when it is empty, so long lists of aliased empty items still draw
      // down the budget.
      spend(entry, 1);
      item(entry, path + "[" + std::to_string(i++) + "]");
    }
  }

  std::string text(const YAML::Node& node, const std::string& path) {
    if (isNull(node)) return "";
    // Any scalar is accepted as text in its source form, so `version: 7` gives "7".
    if (!node.IsScalar()) fail(node, path, "expected a text");
    // A text costs its length in bytes.
    spend(node, node.Scalar().size());
    return node.Scalar();
  }

  std::vector<std::string> texts(const YAML::Node& node, const std::string& path) {
    std::vector<std::string> out;
    list(node, path,
         [&](const YAML::Node& item, const std::string& p) { out.push_back(text(item, p)); });
    return out;
  }

  model::Value value(const YAML::Node& node, const std::string& path) {
    // The budget object is passed along to YAMLValue; its error gets the path but no line or
    // column prefix.
    auto v = YAMLValue(node, budget_);
    if (!v) throw DecodeError{path + ": " + v.error().message};
    return std::move(*v);
  }

  bool boolean(const YAML::Node& node, const std::string& path) {
    if (isNull(node)) return false;
    // A list or map is not converted and fails the boolean check; a scalar passes only if
    // YAMLValue types it as a boolean.
    model::Value v = node.IsScalar() ? value(node, path) : model::Value();
    if (!v.is_boolean()) fail(node, path, "expected a boolean");
    return v.get<bool>();
  }

  int64_t integer(const YAML::Node& node, const std::string& path) {
    if (isNull(node)) return 0;
    model::Value v = node.IsScalar() ? value(node, path) : model::Value();
    // Unsigned values above INT64_MAX, such as 9223372036854775808, would not fit the result and
    // are rejected; floats such as 1.5 fail as well.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) {
      fail(node, path, "expected an integer");
    }
    return v.get<int64_t>();
  }

  void requireMap(const YAML::Node& node, const std::string& path) {
    if (!node.IsMap()) fail(node, path, "expected a mapping");
  }

  DiagnosticCondition condition(const YAML::Node& node, const std::string& path) {
    DiagnosticCondition c;
    // A null list entry becomes an empty condition, and validation decides what to do with it.
    if (isNull(node)) return c;
    requireMap(node, path);
    forEachEntry(node, [&](const std::string& key, const YAML::Node& v) {
      if (key == "field") c.Field = text(v, path + ".field");
      if (key == "operator") c.Operator = text(v, path + ".operator");
      if (key == "value") c.Value = value(v, path + ".value");
    });
    return c;
  }

  DiagnosticRule rule(const YAML::Node& node, const std::string& path) {
    DiagnosticRule r;
    if (isNull(node)) return r;
    requireMap(node, path);
    forEachEntry(node, [&](const std::string& key, const YAML::Node& v) {
      // The path looks like "rules[2].tags".
      const std::string p = path + "." + key;
      if (key == "id") r.ID = text(v, p);
      if (key == "name") r.Name = text(v, p);
      if (key == "category") r.Category = text(v, p);
      if (key == "severity") r.Severity = text(v, p);
      if (key == "confidence") r.Confidence = text(v, p);
      if (key == "description") r.Description = text(v, p);
      if (key == "impact") r.Impact = text(v, p);
      if (key == "suggested_actions") r.SuggestedActions = texts(v, p);
      if (key == "tags") r.Tags = texts(v, p);
      if (key == "references") r.References = texts(v, p);
      if (key == "conditions") {
        // clear() makes a repeated `conditions` key replace the earlier list rather than extend
        // it.
        r.Conditions.clear();
        list(v, p, [&](const YAML::Node& item, const std::string& ip) {
          r.Conditions.push_back(condition(item, ip));
        });
      }
    });
    return r;
  }

  DiagnosticPolicy policy(const YAML::Node& node) {
    DiagnosticPolicy p;
    if (isNull(node)) return p;
    // The path is fixed to "policy" because a policy is only read directly under the document
    // root.
    requireMap(node, "policy");
    forEachEntry(node, [&](const std::string& key, const YAML::Node& v) {
      const std::string path = "policy." + key;
      if (key == "default_mode") p.DefaultMode = text(v, path);
      if (key == "allow_active") p.AllowActive = boolean(v, path);
      if (key == "max_targets") p.MaxTargets = integer(v, path);
      if (key == "required_approvals") p.RequiredApprovals = texts(v, path);
    });
    return p;
  }

  // The budget is shared by every reader and by YAMLValue for a single document.
  YAMLBudget budget_;
};

}  // namespace

Expected<DiagnosticRulePack> parseDiagnosticRulePack(std::string_view bytes,
                                                     std::string_view source) {
  DiagnosticRulePack pack;
  try {
    // YAML::Load throws on syntax errors, and the std::exception handler below passes yaml-cpp's
    // message on.
    YAML::Node root = YAML::Load(std::string(bytes));
    // Without aliases a document holds fewer values and text bytes than it has bytes; aliases
    // may reuse a part a few times but not multiply it beyond this.
    Decoder decoder(4 * bytes.size() + 65536);
    pack = decoder.pack(root);
  } catch (const DecodeError& e) {
    return Wrap(fmt::format("parse diagnostic rule pack {}", source), Error{e.message});
  } catch (const std::exception& e) {
    return Wrap(fmt::format("parse diagnostic rule pack {}", source), Error{e.what()});
  }
  // Validation errors are returned as they are, without the "parse diagnostic rule pack" wrapper.
  if (auto ok = validateDiagnosticRulePack(pack, source); !ok) return std::unexpected(ok.error());
  return pack;
}

}  // namespace corvane::rules
