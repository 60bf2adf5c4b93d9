/*
 * Builds model::Result values for tests, setting only the named fields; MakeTargetResult starts
 * from MakeResult without evidence and then adds target, summary and label.
 */
#include "tests/support/results.h"

#include <utility>

namespace corvane::testing {

model::Result MakeResult(std::string check, std::string status, model::Evidence evidence) {
  model::Result r;
  r.CheckID = std::move(check);
  r.Status = std::move(status);
  r.Evidence = std::move(evidence);
  return r;
}

model::Result MakeTargetResult(std::string check, std::string status, std::string target,
                               std::string summary, std::string label) {
  model::Result r = MakeResult(std::move(check), std::move(status));
  r.Target = std::move(target);
  r.Summary = std::move(summary);
  r.TargetLabel = std::move(label);
  return r;
}

}  // namespace corvane::testing
