/*
 * Answers the page's calls from a JSON manifest instead of running scans. NewCannedBackend reads
 * and parses the manifest once and keeps it together with the manifest's directory. ListTemplates
 * returns the manifest's template names. Scan replays the named entry: its progress events, an
 * optional wait and an optional upload event, then either the stored error or the text of the
 * result file, resolved against that directory.
 */
#include "ui/canned_backend.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/file.h"

namespace corvane::ui {
namespace {

using nlohmann::json;

class CannedBackend : public PageBackend {
 public:
  CannedBackend(json manifest, std::filesystem::path dir)
      : manifest_(std::move(manifest)), dir_(std::move(dir)) {}

  std::vector<std::string> ListTemplates() override {
    std::vector<std::string> names;
    // value() falls back to an empty array when the key is missing, and entries that are not
    // strings are skipped rather than failing.
    for (const json& name : manifest_.value("templates", json::array())) {
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
    return names;
  }

  Expected<std::string> Scan(const std::string& template_name, bool,
                             const EventSink& emit) override {
    const json scans = manifest_.value("scans", json::object());
    auto entry = scans.find(template_name);
    if (entry == scans.end() || !entry->is_object()) {
      return Fail("no canned scan for {}", template_name);
    }
    for (const json& event : entry->value("progress", json::array())) {
      emit("scan:progress", event.dump());
    }
    // A zero, negative or missing hold_ms skips the wait.
    if (int hold = entry->value("hold_ms", 0); hold > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    }
    if (entry->contains("upload")) emit("scan:upload", (*entry)["upload"].dump());
    // The stored error is returned only after the progress and upload events have been emitted, so
    // the page receives both before the failure.
    if (entry->contains("error")) return Fail("{}", entry->value("error", std::string()));
    const std::string file = (dir_ / entry->value("result", std::string())).string();
    auto text = net::ReadFile(file);
    if (!text) return Wrap("read canned result " + file, text.error());
    return std::move(*text);
  }

 private:
  json manifest_;
  std::filesystem::path dir_;
};

}  // namespace

Expected<std::unique_ptr<PageBackend>> NewCannedBackend(const std::string& manifest_path) {
  auto text = net::ReadFile(manifest_path);
  if (!text) return Wrap("read canned scans " + manifest_path, text.error());
  // Parsing without exceptions: malformed text yields a discarded value, which is reported the
  // same way as a valid value that is not an object.
  json manifest = json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return Fail("parse canned scans {}: not a JSON object", manifest_path);
  }
  return std::make_unique<CannedBackend>(std::move(manifest),
                                         std::filesystem::path(manifest_path).parent_path());
}

}  // namespace corvane::ui
