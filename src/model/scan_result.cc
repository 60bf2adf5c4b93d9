#include "model/scan_result.h"

namespace corvane::model {

Args ToArgs(const ScanContext& context) {
  Args args;
  args.Targets = context.Targets.value_or(std::vector<Target>{});
  args.CloudTargets = context.CloudTargets;
  args.Thresholds = context.Thresholds;
  args.Advanced = context.Advanced;
  args.ProbeConfigs = context.ProbeConfigs;
  args.Token = context.ProbeToken;
  return args;
}

}  // namespace corvane::model
