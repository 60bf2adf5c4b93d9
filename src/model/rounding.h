// Rounding of measured values before they are placed in evidence.
#pragma once

namespace corvane::model {

/// `value` rounded to `decimals` places, halves away from zero (2.25 -> 2.3, -2.25 -> -2.3 at
/// one place; 0.05 -> 0.1). Verdicts compare unrounded values; only the evidence is rounded.
double RoundHalfAwayFromZero(double value, int decimals);

}  // namespace corvane::model
