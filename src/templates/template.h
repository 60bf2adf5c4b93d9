// Scan templates: the YAML profiles that tell a scan what to test. Four are built into the
// program; any YAML file on disk can be one too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/target.h"

namespace corvane::templates {

struct VLAN {
  int64_t Voice = 0;
  int64_t Data = 0;
  int64_t Management = 0;
};

struct CheckList {
  std::vector<std::string> Enabled;   // run in every mode
  std::vector<std::string> Advanced;  // added in advanced mode
};

struct CloudAsset {
  std::string Name;  // becomes the target's label
  std::string Host;
  int64_t Port = 0;
  std::string Protocol;
  bool Required = false;
};

struct PortRange {
  int64_t Start = 0;
  int64_t End = 0;
  std::string Protocol;
  std::string Note;
};

struct Remediation {
  std::string Check;
  std::string TargetLabel;  // empty: any target of the check
  std::string Text;
};

/// The thresholds of a template that sets none: what a hosted voice call tolerates before it
/// degrades (latency and jitter in milliseconds, loss in percent).
inline constexpr model::Thresholds kDefaultThresholds{
    .LatencyWarnMS = 100,
    .LatencyFailMS = 300,
    .JitterWarnMS = 30,
    .JitterFailMS = 100,
    .PacketLossWarnPct = 2.0,
    .PacketLossFailPct = 10.0,
};

struct Template {
  std::string Name;
  std::string Version;
  std::string Description;
  std::string Author;
  std::vector<model::Target> Targets;
  model::Thresholds Thresholds;
  VLAN VLANs;
  templates::CheckList Checks;
  std::vector<CloudAsset> VoIPCloud;
  std::vector<std::string> CIDRRanges;
  std::vector<PortRange> PortRanges;
  std::string NATNotes;
  std::string Notes;
  std::vector<templates::Remediation> Remediation;
};

/// The largest template file Load reads. A parsed YAML document can take over 200 times its
/// size in memory (a 4 MB list of numbers took 1 GB and most of a minute), so the cap is above
/// any real template (16,000 targets are about 1.2 MB) but far below the general file cap.
inline constexpr size_t kMaxTemplateFileSize = 2 * 1024 * 1024;

/// Reads and parses the file; `problems` as for Parse. Errors: "read template %s: %w"
/// (nothing is parsed: a directory, FIFO, device, unreadable file or one larger than
/// kMaxTemplateFileSize is an error) or the parse error.
Expected<Template> Load(const std::string& path, std::vector<std::string>* problems = nullptr);

/// Parses the built-in document "builtin/<name>.yaml".
/// Error: "built-in template %q not found".
Expected<Template> LoadBuiltin(std::string_view name);

/// The built-in template names (file names without ".yaml") in ascending byte order.
std::vector<std::string> ListBuiltin();

/// Decodes a document over the defaults (kDefaultThresholds; all else empty). Keys the schema
/// does not define are ignored. When `problems` is given, it receives what a template author
/// should hear of: "the template is empty", each ignored key ("<where>: unknown key %q ignored
/// (nearest known key: %s)", or the YAML merge key "<<", which is not supported), then
/// TemplateProblems. A value of the wrong type is an error naming its key path: "parse
/// template: yaml-cpp: error at line %d, column %d: thresholds.latency_warn_ms: expected an
/// integer".
/// Error: "parse template: %w" with the decoder's text.
Expected<Template> Parse(std::string_view yaml, std::vector<std::string>* problems = nullptr);

/// What in a decoded template tests nothing or the wrong thing; a scan runs it as it is, so
/// these are warnings, each naming the key and the entry: check IDs that no check has (in
/// "checks" and "remediation"), targets and cloud endpoints with an empty host, a host with a
/// port inside, a port outside 1-65535 or a protocol that no check tests, negative thresholds
/// and warn thresholds above their fail thresholds.
std::vector<std::string> TemplateProblems(const Template& tmpl);

/// The text of the first remediation entry for `check_id` whose target label is empty or equal
/// to `target_label` (exact comparison); "" when none matches.
std::string RemediationFor(const Template& tmpl, std::string_view check_id,
                           std::string_view target_label);

}  // namespace corvane::templates
