/*
 * Parses and answers the mirror's SIP OPTIONS requests and reads its answers back. Lines splits
 * text into LF-ended lines and flags bare CRs; ParseSIPMirrorRequest checks the request line and
 * keeps five header values as views into the caller's text, so that text must outlive the result.
 * FormatSIPMirrorAnswer echoes those values in compact headers and in a key=value body, within the
 * request's size. SIPMessageLength tells a stream reader where a message ends, and
 * ParseSIPMirrorAnswer reads the Call-ID header and the four body keys. Header names match in any
 * case, full or compact.
 */
#include "probeproto/sip_mirror.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/quote.h"

namespace corvane::probeproto {
namespace {

// Strips only spaces and tabs; the line ending is already gone by the time a line is trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A header name, full or in SIP's compact form.
bool isHeader(std::string_view name, std::string_view full, std::string_view compact) {
  // An empty compact name means the header has none, as for CSeq, so an empty name never matches
  // it.
  return equalsNoCase(name, full) || (!compact.empty() && equalsNoCase(name, compact));
}

// Splits a text into lines ended by LF (a CR before it is dropped). A line with any other CR,
// or text after the last LF, is malformed.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  /// The next line; nullopt at the end of the text or on a malformed line (see Bad).
  std::optional<std::string_view> Next() {
    const size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      // Text left without a closing LF marks the input bad: "a\nb" yields "a", then nullopt with
      // Bad() true, while "a\n" ends cleanly.
      bad_ = !rest_.empty();
      return std::nullopt;
    }
    std::string_view line = rest_.substr(0, lf);
    rest_.remove_prefix(lf + 1);
    // Only one CR right before the LF belongs to the line ending; any CR left after that makes the
    // line malformed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) {
      bad_ = true;
      return std::nullopt;
    }
    return line;
  }
  bool Bad() const { return bad_; }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
  bool bad_ = false;
};

bool isOptionsRequestLine(std::string_view line) {
  constexpr std::string_view kMethod = "OPTIONS ";
  constexpr std::string_view kVersion = " SIP/2.0";
  // Method and version are case-sensitive, so "options" is refused; "OPTIONS  SIP/2.0" leaves an
  // empty URI between them and is refused too.
  if (!line.starts_with(kMethod) || !line.ends_with(kVersion)) return false;
  const std::string_view uri =
      line.substr(kMethod.size(), line.size() - kMethod.size() - kVersion.size());
  return !uri.empty() && uri.find_first_of(" \t") == std::string_view::npos;
}

// "<number> OPTIONS".
bool isOptionsCSeq(std::string_view value) {
  // For "1 OPTIONS" the space is at 1, the number is "1" and the rest trims to "OPTIONS"; a
  // leading space or no space at all fails.
  const size_t space = value.find_first_of(" \t");
  if (space == 0 || space == std::string_view::npos) return false;
  const std::string_view number = value.substr(0, space);
  if (!std::all_of(number.begin(), number.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  return trim(value.substr(space)) == "OPTIONS";
}

}  // namespace

std::optional<SIPMirrorRequest> ParseSIPMirrorRequest(std::string_view message) {
  // The size is checked before anything is scanned.
  if (message.size() > kMaxSIPMirrorRequest) return std::nullopt;
  Lines lines(message);
  auto request_line = lines.Next();
  if (!request_line || !isOptionsRequestLine(*request_line)) return std::nullopt;

  SIPMirrorRequest out;
  bool has_via = false, has_contact = false, has_from = false, has_call_id = false,
       has_cseq = false;
  for (;;) {
    auto line = lines.Next();
    // Running out of lines before the empty line and meeting a malformed line both refuse the
    // request.
    if (!line) return std::nullopt;  // the headers must end with an empty line
    if (line->empty()) break;
    // A folded continuation line is legal SIP but no client of the mirror writes one.
    if (line->front() == ' ' || line->front() == '\t') return std::nullopt;
    const size_t colon = line->find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(line->substr(0, colon));
    const std::string_view value = trim(line->substr(colon + 1));
    // Only the first occurrence of each header is kept, which is how the top Via is chosen over
    // later ones.
    auto take = [&](bool& seen, std::string_view& field) {
      if (!seen) field = value;
      seen = true;
    };
    // Any other header, such as To or Max-Forwards, only has to contain a colon and is then
    // ignored.
    if (isHeader(name, "Via", "v")) {
      take(has_via, out.via);
    } else if (isHeader(name, "Contact", "m")) {
      take(has_contact, out.contact);
    } else if (isHeader(name, "From", "f")) {
      take(has_from, out.from);
    } else if (isHeader(name, "Call-ID", "i")) {
      take(has_call_id, out.call_id);
    } else if (isHeader(name, "CSeq", "")) {
      take(has_cseq, out.cseq);
    }
  }
  // Contact is optional and stays empty when absent; the CSeq method is checked only after every
  // header is read.
  if (!has_via || !has_from || !has_call_id || !has_cseq || !isOptionsCSeq(out.cseq)) {
    return std::nullopt;
  }
  return out;
}

std::string FormatSIPMirrorAnswer(const SIPMirrorRequest& request, std::string_view source,
                                  size_t request_size) {
  // The body repeats Via, Contact and From as key=value lines, and source is whatever the caller
  // passes.
  const std::string body = fmt::format("via={}\r\ncontact={}\r\nfrom={}\r\nsource={}\r\n",
                                       request.via, request.contact, request.from, source);
  // l: carries the body's byte count, 202 for the test request.
  std::string answer =
      fmt::format("SIP/2.0 200 OK\r\nv: {}\r\ni: {}\r\nCSeq: {}\r\nl: {}\r\n\r\n{}", request.via,
                  request.call_id, request.cseq, body.size(), body);
  // The whole answer, headers included, is compared with the request's size; an empty string tells
  // the caller to send nothing.
  if (answer.size() > request_size) return {};
  return answer;
}

std::optional<size_t> SIPMessageLength(std::string_view text) {
  // No length exists until the blank line has arrived, and only CR LF CR LF counts as one here.
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  // The slice keeps the last header line's CR LF, so Lines ends on it without marking leftover
  // text as bad.
  Lines lines(text.substr(0, end + 2));
  size_t body = 0;
  while (auto line = lines.Next()) {
    const size_t colon = line->find(':');
    // Lines without a colon, the status or request line among them, are skipped.
    if (colon == std::string_view::npos) continue;
    if (!isHeader(trim(line->substr(0, colon)), "Content-Length", "l")) continue;
    const std::string_view value = trim(line->substr(colon + 1));
    size_t n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // A value that is not all digits leaves the body at 0; the first Content-Length ends the
    // search either way.
    if (ec == std::errc() && ptr == value.data() + value.size()) body = n;
    break;
  }
  // end is where CR LF CR LF starts, so end + 4 is the header section's length, and the test
  // answer adds its 202 body bytes to that.
  return end + 4 + body;
}

Expected<SIPMirrorObservation> ParseSIPMirrorAnswer(std::string_view answer) {
  Lines lines(answer);
  // Empty input or a malformed first line reads as "" and fails the status check below.
  const std::string_view first = lines.Next().value_or(std::string_view());
  constexpr std::string_view kOK = "SIP/2.0 200";
  // After "SIP/2.0 200" only the end of the line or a space may follow, so "SIP/2.0 2000 OK" is
  // refused.
  if (!first.starts_with(kOK) || (first.size() > kOK.size() && first[kOK.size()] != ' ')) {
    // At most 200 bytes of the line are quoted into the error.
    return Fail("unexpected answer: {}", Quote(first.substr(0, 200)));
  }
  SIPMirrorObservation out;
  bool has_call_id = false;
  for (;;) {
    auto line = lines.Next();
    if (!line) return Fail("no end of headers");
    if (line->empty()) break;
    const size_t colon = line->find(':');
    // Unlike the request parser, this one skips header lines without a colon instead of failing.
    if (colon == std::string_view::npos) continue;
    if (!has_call_id && isHeader(trim(line->substr(0, colon)), "Call-ID", "i")) {
      out.call_id = trim(line->substr(colon + 1));
      has_call_id = true;
    }
  }
  if (!has_call_id) return Fail("not a mirror answer: no Call-ID");

  // Each key points at the output field it fills, and seen keeps the first line with that key.
  struct Key {
    std::string_view name;
    std::string* field;
    bool seen = false;
  };
  Key keys[] = {
      {"via", &out.via}, {"contact", &out.contact}, {"from", &out.from}, {"source", &out.source}};
  // The body is read up to the last LF; a final line without one, or a line with a bare CR, ends
  // the loop without an error.
  while (auto line = lines.Next()) {
    const size_t eq = line->find('=');
    if (eq == std::string_view::npos) continue;
    for (Key& key : keys) {
      // The name before the first '=' must match exactly, in case too; the value keeps any further
      // '=' signs.
      if (!key.seen && line->substr(0, eq) == key.name) {
        *key.field = line->substr(eq + 1);
        key.seen = true;
      }
    }
  }
  // An empty value still counts as seen, so "contact=" satisfies the contact key.
  for (const Key& key : keys) {
    if (!key.seen) return Fail("not a mirror answer: no {}", key.name);
  }
  return out;
}

}  // namespace corvane::probeproto
