// Who may talk to `corvane ui`. The server answers only requests that
//   - carry the session's random token as the first path segment after "/s/" (the URL the
//     command prints), so another local user or a web page cannot guess its way in;
//   - name one of the server's own addresses in Host, so a foreign domain resolved to
//     127.0.0.1 (DNS rebinding) is refused;
//   - come from the page itself: an Origin header, when present, must be the server's own, and
//     a call (POST) must carry one and send JSON, so no other site can make the browser call.
// Anything else is refused with 403 before any handler runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane::ui {

struct GuardRequest {
  std::string_view method;                    // "GET", "POST", ...
  std::string_view path;                      // without the query
  const std::string* host = nullptr;          // the Host header, null when absent
  const std::string* origin = nullptr;        // the Origin header, null when absent
  const std::string* content_type = nullptr;  // null when absent
};

struct GuardVerdict {
  bool allowed = false;
  std::string reason;  // why it was refused ("wrong session token", ...)
  std::string rest;    // the path after "/s/<token>/" when allowed
};

class RequestGuard {
 public:
  /// `hosts`: the Host values the server answers to, for example "127.0.0.1:8123".
  RequestGuard(std::string token, std::vector<std::string> hosts)
      : token_(std::move(token)), hosts_(std::move(hosts)) {}

  GuardVerdict Check(const GuardRequest& request) const;

  /// "/s/<token>/", the path the page is served under.
  std::string BasePath() const { return "/s/" + token_ + "/"; }

 private:
  bool KnownHost(std::string_view host) const;

  std::string token_;
  std::vector<std::string> hosts_;
};

/// A fresh session token: 32 bytes from the cryptographic random source, as hex.
Expected<std::string> NewSessionToken();

}  // namespace corvane::ui
