/*
 * Connects the page's two calls to a back end. PageCalls::Call first requires the arguments to be
 * a JSON object, even for ListTemplates, then answers ListTemplates directly. For Scan it checks
 * the template and advanced fields, claims the single scan slot and runs the back end, turning any
 * failure into a JSON string answer. SessionBackend forwards the session's progress as
 * scan:progress, reports an attempted upload as scan:upload, and returns the result as JSON.
 */
#include "ui/page_calls.h"

#include <nlohmann/json.hpp>

#include "model/json.h"
#include "templates/template.h"

namespace corvane::ui {
namespace {

using nlohmann::json;

class SessionBackend : public PageBackend {
 public:
  explicit SessionBackend(app::ScanSession& session) : session_(session) {}

  std::vector<std::string> ListTemplates() override { return templates::ListBuiltin(); }

  Expected<std::string> Scan(const std::string& template_name, bool advanced,
                             const EventSink& emit) override {
    app::ScanOptions options;
    // emit is captured by reference, which holds only because progress is reported while
    // session_.Scan below is still running.
    options.progress = [&emit](int current, int total, const std::string& name) {
      emit("scan:progress", ProgressPayload(current, total, name));
    };
    auto outcome = session_.Scan(template_name, advanced, options);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->upload.Attempted()) emit("scan:upload", UploadPayload(outcome->upload));
    return model::WriteScanResult(outcome->result);
  }

 private:
  app::ScanSession& session_;
};

// The message is encoded as a JSON string, so quotes and backslashes are escaped and the answer's
// json field is JSON here too.
CallAnswer Failure(const std::string& message) { return {false, json(message).dump()}; }

}  // namespace

std::unique_ptr<PageBackend> NewSessionBackend(app::ScanSession& session) {
  return std::make_unique<SessionBackend>(session);
}

std::string ProgressPayload(int current, int total, const std::string& name) {
  nlohmann::ordered_json j;
  j["current"] = current;
  j["total"] = total;
  j["name"] = name;
  // The replace handler substitutes invalid UTF-8 in the step name instead of throwing during
  // dump.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string UploadPayload(const app::UploadOutcome& outcome) {
  nlohmann::ordered_json j;
  j["ok"] = outcome.state == app::UploadState::kUploaded;
  if (outcome.state != app::UploadState::kUploaded) j["error"] = outcome.detail;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

CallAnswer PageCalls::Call(std::string_view method, std::string_view args_json,
                           const EventSink& emit) {
  json args = json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    return Failure(std::string(method) + ": arguments are not a JSON object");
  }
  if (method == "ListTemplates") {
    return {true, json(backend_->ListTemplates()).dump()};
  }
  if (method != "Scan") return Failure("unknown call " + std::string(method));

  auto name = args.find("template");
  if (name == args.end() || !name->is_string()) return Failure("Scan: template must be a text");
  auto advanced = args.find("advanced");
  if (advanced != args.end() && !advanced->is_boolean()) {
    return Failure("Scan: advanced must be true or false");
  }
  // exchange sets the flag and returns its old value in one step, so of two concurrent Scans only
  // one sees false. The Release guard clears the flag on every later return, including a failed
  // scan.
  if (scanning_.exchange(true)) return Failure(kScanBusy);
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{scanning_};
  auto result = backend_->Scan(name->get<std::string>(),
                               advanced != args.end() && advanced->get<bool>(), emit);
  if (!result) return Failure(result.error().message);
  return {true, std::move(*result)};
}

}  // namespace corvane::ui
