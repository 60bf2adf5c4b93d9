// A back end for testing the page: Scan answers with stored results instead of scanning. The
// manifest is a JSON file:
//
//   {"templates": ["all-pass", "broken"],
//    "scans": {"all-pass": {"result": "all-pass.json",        // beside the manifest, sent as is
//                           "progress": [{"current": 1, "total": 2, "name": "DNS"}, ...],
//                           "hold_ms": 500,                    // wait before answering
//                           "upload": {"ok": true}},           // emitted as "scan:upload"
//              "broken": {"error": "load template \"x\": ..."}}}
//
// A template without an entry fails with "no canned scan for <name>". Nothing is scanned,
// saved, uploaded or logged.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "ui/page_calls.h"

namespace corvane::ui {

/// Errors: "read canned scans %s: %w", "parse canned scans %s: ...".
Expected<std::unique_ptr<PageBackend>> NewCannedBackend(const std::string& manifest_path);

}  // namespace corvane::ui
