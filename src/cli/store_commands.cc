/*
 * Implements the `scans` and `upload` commands over the scan store in the data directory. Listing
 * loads every stored scan and skips unreadable ones with a named warning. It then sorts them by
 * start time and prints an aligned table. Uploading gathers the named IDs and, optionally, the
 * queued ones, without duplicates. It then loads each scan and sends it through scanner::Upload.
 * Both commands check the context between files, so a cancel stops further reads; results go to
 * `out` and errors to `err`.
 */
#include "cli/store_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "model/time.h"
#include "store/store.h"

namespace corvane::cli {
namespace {

// The start time to the second, in the zone the scan recorded.
std::string StartTime(model::Time t) {
  // Clearing nanos drops fractional seconds from the printed time; `t` is a copy, so the scan
  // itself keeps them.
  t.nanos = 0;
  return model::FormatRFC3339(t);
}

}  // namespace

int RunScansList(const net::Context& ctx, const config::Config& /*cfg*/,
                 const std::string& data_dir, std::ostream& out, std::ostream& err) {
  auto st = store::Store::New(data_dir);
  if (!st) {
    err << "scans: " << st.error().message << "\n";
    return 1;
  }
  auto ids = st->ListStored();
  if (!ids) {
    err << "scans: " << ids.error().message << "\n";
    return 1;
  }
  std::vector<model::ScanResult> scans;
  for (const std::string& id : *ids) {
    // Checked before each load, so a cancel stops at the next file; scans already loaded are
    // discarded and nothing is listed.
    if (ctx.Done()) {
      err << "scans: cancelled\n";
      return 1;
    }
    auto scan = st->LoadScan(id);
    if (!scan) {
      // The error text can come from file contents, so it goes through Printable; one bad file
      // does not fail the listing.
      err << fmt::format("scans: skipping {}.json: {}\n", id, Printable(scan.error().message));
      continue;
    }
    scans.push_back(std::move(*scan));
  }
  if (scans.empty()) {
    out << "no stored scans in " << st->ScansDir() << "\n";
    return 0;
  }
  // Oldest first, so the list reads as a history.
  std::stable_sort(scans.begin(), scans.end(), [](const auto& a, const auto& b) {
    // Comparing seconds, then nanos, as a pair orders scans within the same second; stable_sort
    // keeps the store's order for equal times.
    return std::pair(a.ScanStartedAt.unix_seconds, a.ScanStartedAt.nanos) <
           std::pair(b.ScanStartedAt.unix_seconds, b.ScanStartedAt.nanos);
  });
  // The minimum widths are the lengths of the header labels "SCAN ID" (7) and "TEMPLATE" (8), so
  // the header stays aligned when every value is shorter.
  size_t id_width = 7, template_width = 8;
  // Text from the files is made printable first, so a name cannot drive the terminal.
  for (auto& s : scans) {
    s.TemplateName = Printable(s.TemplateName);
    s.UploadStatus = Printable(s.UploadStatus);
    id_width = std::max(id_width, s.ScanID.size());
    template_width = std::max(template_width, s.TemplateName.size());
  }
  // The widths are passed as arguments through nested {}, so the format is checked at run time;
  // each count column is as wide as its label.
  const std::string row = "{:<{}}  {:<25}  {:<{}}  {:>5}  {:>4}  {:>4}  {:>4}  {}\n";
  out << fmt::format(fmt::runtime(row), "SCAN ID", id_width, "STARTED", "TEMPLATE", template_width,
                     "TOTAL", "PASS", "FAIL", "WARN", "UPLOAD");
  for (const auto& s : scans) {
    out << fmt::format(fmt::runtime(row), s.ScanID, id_width, StartTime(s.ScanStartedAt),
                       s.TemplateName, template_width, s.Summary.Total, s.Summary.Pass,
                       s.Summary.Fail, s.Summary.Warn, s.UploadStatus);
  }
  return 0;
}

int RunUpload(const net::Context& ctx, const config::Config& cfg, const std::string& data_dir,
              const std::vector<std::string>& scan_ids, bool pending, std::ostream& out,
              std::ostream& err, log::DiagLog& diag, const scanner::UploadLimits& limits) {
  // Checked before the store is opened, so nothing is read when there is nowhere to send it.
  if (cfg.BackendURL.empty() || cfg.Token.empty()) {
    err << "upload: backend_url and token must be configured\n";
    return 1;
  }
  auto st = store::Store::New(data_dir);
  if (!st) {
    err << "upload: " << st.error().message << "\n";
    return 1;
  }
  std::vector<std::string> ids;
  // Keeps first-seen order and drops repeats. An ID that is both named and queued is sent once,
  // and named IDs go first.
  auto add = [&ids](const std::string& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const std::string& id : scan_ids) add(id);
  // Queued scans that could not be read are named: they would otherwise never be sent, and
  // nobody would know.
  std::vector<store::SkippedScan> skipped;
  if (pending) {
    // ListPending fills `skipped` with the files it could not read. A failure during cancellation
    // is reported as "cancelled" instead of its underlying error.
    auto queued = st->ListPending(&skipped, ctx);
    if (!queued) {
      err << "upload: " << (ctx.Done() ? "cancelled" : queued.error().message) << "\n";
      return 1;
    }
    for (const std::string& id : *queued) add(id);
  }
  for (const store::SkippedScan& s : skipped) {
    err << fmt::format("upload: skipping {}.json: {}\n", s.id, Printable(s.error.message));
  }
  if (ids.empty()) {
    out << "no queued scans to upload\n";
    // Having nothing to send counts as success only when no queued file was skipped.
    return skipped.empty() ? 0 : 1;
  }

  size_t uploaded = 0;
  for (const std::string& id : ids) {
    // A cancel stops before the next load. The summary line is still printed, and the status is 1
    // because fewer than ids.size() were uploaded.
    if (ctx.Done()) {
      err << "upload: cancelled\n";
      break;
    }
    auto scan = st->LoadScan(id);
    if (!scan) {
      // The ID is printed through Printable because a command-line ID reaches this point
      // unchecked.
      err << fmt::format("{}: upload failed: {}\n", Printable(id), Printable(scan.error().message));
      continue;
    }
    // The store is passed so Upload can mark the stored copy; a failed send moves on to the next
    // ID.
    if (auto up = scanner::Upload(ctx, cfg, &*st, *scan, diag, limits); !up) {
      err << fmt::format("{}: upload failed: {}\n", id, Printable(up.error().message));
      continue;
    }
    out << id << ": uploaded\n";
    ++uploaded;
  }
  out << fmt::format("uploaded {} of {} scan{}\n", uploaded, ids.size(),
                     ids.size() == 1 ? "" : "s");
  // Example: 3 IDs with 2 sent gives status 1. A skipped queued file also gives 1, even when every
  // loaded scan was sent.
  return uploaded == ids.size() && skipped.empty() ? 0 : 1;
}

}  // namespace corvane::cli
