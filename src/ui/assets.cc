/*
 * Serves the page's compiled-in files by path. FindAsset treats an empty path as index.html, looks
 * the path up in the embedded resource table, and pairs the bytes with a content type chosen by
 * file suffix.
 */
#include "ui/assets.h"

#include <span>

#include "resources/resources.h"

namespace corvane::resources {
std::span<const Entry> corvane_ui_page();
}

namespace corvane::ui {
namespace {

std::string_view ContentType(std::string_view path) {
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

std::optional<Asset> FindAsset(std::string_view path) {
  if (path.empty()) path = "index.html";
  auto data = resources::Find(resources::corvane_ui_page(), path);
  if (!data) return std::nullopt;
  return Asset{*data, ContentType(path)};
}

}  // namespace corvane::ui
