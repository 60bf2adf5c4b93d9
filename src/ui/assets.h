// The front end's files, compiled into the programs that show it (corvane-desktop and
// `corvane ui`): nothing is read from disk at run time.
#pragma once

#include <optional>
#include <string_view>

namespace corvane::ui {

struct Asset {
  std::string_view data;
  std::string_view content_type;  // with charset for text
};

/// The file at `path` ("index.html", "app.js", ...; "" means "index.html"), or nullopt.
std::optional<Asset> FindAsset(std::string_view path);

/// The policy the page is written for: its own scripts, styles, images and connections only;
/// no inline script, no eval, no framing.
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace corvane::ui
