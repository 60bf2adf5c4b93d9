// A ScanResult that fills every record and exercises every omission rule, for tests and
// benchmarks of the JSON form.
#pragma once

#include "model/scan_result.h"

namespace corvane::model {

/// Every record present, every kind of evidence value (bool, integer, float, text, list, map,
/// device records), a null and an empty list, times with offsets and fractions.
ScanResult FullScanFixture();

/// A scan with `n` results that each carry a handful of evidence values.
ScanResult LargeScanFixture(int n);

}  // namespace corvane::model
