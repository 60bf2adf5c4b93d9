/*
 * Reads the probe token from a file or, failing that, from the environment value. Trailing
 * newline, carriage return, space and tab are stripped from the file's text. Tokens are compared
 * byte by byte without stopping at the first mismatch.
 */
#include "probe/token.h"

#include "net/file.h"

namespace corvane::probe {

Expected<std::string> LoadToken(const std::string& token_file, const std::string& env_value) {
  std::string token;
  if (!token_file.empty()) {
    auto text = net::ReadFile(token_file, kMaxTokenFileBytes);
    if (!text) return Wrap("read token file", text.error());
    token = std::move(*text);
    // Only trailing white space is stripped, so a file holding nothing but white space ends up
    // empty and is refused below.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ' ||
                              token.back() == '\t')) {
      token.pop_back();
    }
    if (token.empty()) return Fail("token file {} is empty", token_file);
    return token;
  }
  if (env_value.empty()) return Fail("no token: give --token-file or set CORVANE_PROBE_TOKEN");
  return env_value;
}

bool TokensEqual(std::string_view expected, std::string_view given) {
  // A length mismatch sets diff up front. Bytes past the end of given compare against 0, so "abc"
  // against "ab" still runs three iterations.
  unsigned diff = expected.size() == given.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(expected[i]) ^ g;
  }
  return diff == 0;
}

}  // namespace corvane::probe
