// `corvane scans` and `corvane upload`: the stored scans from the command line, so that a scan
// whose upload failed (it stays "queued") can be sent later.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "log/diag_log.h"
#include "net/context.h"
#include "scanner/upload.h"

namespace corvane::cli {

/// Lists the scans stored below `data_dir`, one line each: ID, start time, template, result
/// counts and upload status. A file that cannot be read or decoded is reported on `err` by
/// name and skipped. `ctx` is checked before each file: once it ends, "scans: cancelled" and
/// nothing is listed. Exit status 0, or 1 when cancelled or the store cannot be opened or
/// listed.
int RunScansList(const net::Context& ctx, const config::Config& cfg, const std::string& data_dir,
                 std::ostream& out, std::ostream& err);

/// Uploads the stored scans `scan_ids`, and with `pending` every scan still "queued", each
/// once, with the upload sequence of a fresh scan (the stored copy is marked "uploaded" when
/// accepted). Each outcome is one line: "<id>: uploaded" on `out`, "<id>: upload failed: ..."
/// on `err`; with `pending`, each stored file that could not be loaded is named on `err`
/// ("upload: skipping <id>.json: ..."). Once `ctx` ends (Ctrl-C), no further file is read or
/// sent and "upload: cancelled" is printed. Exit status 0 when every upload succeeded (also
/// when there was nothing to send), 1 when any failed, any file was skipped, the command was
/// cancelled, the backend is not configured or the store cannot be read.
int RunUpload(const net::Context& ctx, const config::Config& cfg, const std::string& data_dir,
              const std::vector<std::string>& scan_ids, bool pending, std::ostream& out,
              std::ostream& err, log::DiagLog& diag, const scanner::UploadLimits& limits = {});

}  // namespace corvane::cli
