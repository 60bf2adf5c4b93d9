// The contract of every network check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/check_metadata.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::engine {

/// A check runs to completion and reports every problem, including a configuration that
/// makes it inapplicable, as a Result with a status; it never fails as a whole. It observes
/// the context itself and holds no state between runs.
class Check {
 public:
  virtual ~Check() = default;
  virtual std::string ID() const = 0;
  virtual std::string Name() const = 0;
  virtual std::vector<model::Result> Run(const net::Context& ctx,
                                         const model::Args& args) const = 0;
  /// A check may describe itself; the built-in checks leave this to the catalogue.
  virtual std::optional<model::CheckMetadata> Metadata() const { return std::nullopt; }
  /// The constant base results that the check copies for its outcomes, one per kind of
  /// outcome. Each carries the check's ID and Name; the catalogue test holds every built-in
  /// check's bases to its catalogue entry.
  virtual std::vector<model::Result> BaseResults() const { return {}; }
};

}  // namespace corvane::engine
