/*
 * Decides whether one HTTP request may reach the ui server, and makes the random token that gates
 * it. Check runs its tests in a fixed order: Host, then Origin, then the token path segment, then
 * method and body type. It returns at the first failure with that test's reason, so a request that
 * breaks several rules still reports only one. Only an allowed verdict carries the path after the
 * token. KnownHost serves both the Host and the Origin test, and NewSessionToken hex-encodes
 * random bytes or fails.
 */
#include "ui/request_guard.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace corvane::ui {
namespace {

// The four-iterator std::equal also requires equal lengths, so "localhost:81" does not match
// "localhost:8123".
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Compares without an early exit, so the time taken does not tell how much of a guess matched.
bool SameToken(std::string_view given, std::string_view token) {
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace

bool RequestGuard::KnownHost(std::string_view host) const {
  return std::any_of(hosts_.begin(), hosts_.end(),
                     [&](const std::string& h) { return EqualIgnoringCase(host, h); });
}

GuardVerdict RequestGuard::Check(const GuardRequest& r) const {
  GuardVerdict v;
  // A missing Host is refused exactly like an unknown one, before the path or token is looked at.
  if (r.host == nullptr || !KnownHost(*r.host)) {
    v.reason = "unknown Host";
    return v;
  }
  if (r.origin != nullptr) {
    std::string_view origin = *r.origin;
    constexpr std::string_view kScheme = "http://";
    if (!origin.starts_with(kScheme) || !KnownHost(origin.substr(kScheme.size()))) {
      v.reason = "foreign Origin";
      return v;
    }
  }
  constexpr std::string_view kPrefix = "/s/";
  if (!r.path.starts_with(kPrefix)) {
    v.reason = "missing session token";
    return v;
  }
  std::string_view after = r.path.substr(kPrefix.size());
  size_t slash = after.find('/');
  // The token must be followed by a slash, so "/s/<token>" alone is refused. A shorter segment
  // such as "0123" fails SameToken's size test.
  if (slash == std::string_view::npos || !SameToken(after.substr(0, slash), token_)) {
    v.reason = "wrong session token";
    return v;
  }
  // GET and HEAD pass without any Origin. A POST needs one, which the check above has already
  // matched to the server's own, plus a JSON content type.
  if (r.method == "POST") {
    if (r.origin == nullptr) {
      v.reason = "call without Origin";
      return v;
    }
    // A prefix test, so "application/json; charset=utf-8" is accepted too.
    if (r.content_type == nullptr ||
        !std::string_view(*r.content_type).starts_with("application/json")) {
      v.reason = "call without a JSON body";
      return v;
    }
  } else if (r.method != "GET" && r.method != "HEAD") {
    v.reason = "method not allowed";
    return v;
  }
  v.allowed = true;
  // slash is known not to be npos here; for "/s/<token>/" the rest is empty, which is the page
  // itself.
  v.rest = std::string(after.substr(slash + 1));
  return v;
}

Expected<std::string> NewSessionToken() {
  unsigned char bytes[32];
  // Without a random source the session could be guessed: no token, no server.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Fail("session token: no random source");
  std::string hex;
  // Each byte gives two lowercase hex digits, so the 32 bytes make a 64-character token.
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace corvane::ui
