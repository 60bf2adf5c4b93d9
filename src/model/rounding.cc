#include "model/rounding.h"

#include <cmath>

namespace corvane::model {

double RoundHalfAwayFromZero(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // std::round rounds halves away from zero.
  return std::round(value * scale) / scale;
}

}  // namespace corvane::model
