// The bound application object of the page: the calls "ListTemplates" and "Scan" and the
// events "scan:progress" and "scan:upload", independent of how they travel (WebKit script
// messages in corvane-desktop, HTTP in `corvane ui`).
//
// Each transport hands a call's name and JSON arguments to PageCalls::Call and sends back the
// answer; events are handed to the transport's EventSink as they happen, on the thread that
// runs the scan. One scan runs at a time: a Scan that arrives while another runs is refused
// with kScanBusy instead of running two scans over the same store and network.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan_session.h"
#include "base/error.h"

namespace corvane::ui {

/// Delivers one event (name, JSON payload) to the page.
using EventSink = std::function<void(std::string_view name, const std::string& payload)>;

/// What the page's calls run against.
class PageBackend {
 public:
  virtual ~PageBackend() = default;
  virtual std::vector<std::string> ListTemplates() = 0;
  /// Runs one scan, emitting its events; the ScanResult as JSON text, or the scan's error.
  virtual Expected<std::string> Scan(const std::string& template_name, bool advanced,
                                     const EventSink& emit) = 0;
};

/// The real back end: the built-in templates and the scan session shared with the command line
/// (log lines, saving and upload included). The session must outlive it.
std::unique_ptr<PageBackend> NewSessionBackend(app::ScanSession& session);

inline constexpr char kScanBusy[] = "a scan is already running; wait for it to finish";

struct CallAnswer {
  bool ok = false;
  std::string json;  // the value when ok, else the error text as a JSON string
};

class PageCalls {
 public:
  explicit PageCalls(std::unique_ptr<PageBackend> backend) : backend_(std::move(backend)) {}

  /// Runs `method` with `args_json` (an object: {} for ListTemplates, {"template": ...,
  /// "advanced": ...} for Scan). Blocks for the whole scan.
  CallAnswer Call(std::string_view method, std::string_view args_json, const EventSink& emit);

 private:
  std::unique_ptr<PageBackend> backend_;
  std::atomic<bool> scanning_{false};
};

/// The payload of "scan:progress".
std::string ProgressPayload(int current, int total, const std::string& name);
/// The payload of "scan:upload" for an attempted upload.
std::string UploadPayload(const app::UploadOutcome& outcome);

}  // namespace corvane::ui
