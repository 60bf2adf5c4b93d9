/*
 * Builds the text of the SIP OPTIONS probe and reads the status line and a few headers of its
 * answer. A request is assembled line by line from fresh random identifiers. An answer, whether it
 * comes from a TCP stream or from one UDP datagram, is split into lines by SIPLineReader and read
 * by readSIPResponseFromReader, which keeps the status code, the first Via host, User-Agent or
 * Server, and Content-Length. Small local helpers trim, split on whitespace, case-fold ASCII and
 * parse decimals without depending on the locale.
 */
#include "checks/sip_message.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "base/quote.h"
#include "net/random.h"

namespace corvane::checks {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

// Returns a view into `s`, empty when `s` is all whitespace; the view lives only as long as `s`.
std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// Splits on runs of whitespace and drops empty pieces: " SIP/2.0  200 OK" gives "SIP/2.0", "200"
// and "OK"; empty input gives no fields.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    i = s.find_first_not_of(kSpace, i);
    if (i == std::string_view::npos) break;
    size_t e = s.find_first_of(kSpace, i);
    if (e == std::string_view::npos) e = s.size();
    out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

// ASCII only, so bytes 0x80 and above pass through unchanged; taking unsigned char keeps those
// bytes from arriving as negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// A decimal integer with an optional sign, as status codes and lengths are written.
Expected<int64_t> parseDecimal(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a leading '-' but not '+', so '+' is stripped here; "+-5" is refused because
  // it would otherwise parse as -5, while "-5" parses as is.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return Fail("invalid syntax");
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return Fail("value out of range");
  // Trailing text is refused: for "2OO" from_chars stops after "2", so `end` falls short and the
  // result is "invalid syntax"; empty input also lands here.
  if (ec != std::errc() || end != digits.data() + digits.size()) return Fail("invalid syntax");
  return value;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  return out;
}

// "host:port" or "[host]:port" to host, without judging the port; nullopt when there is no
// port or more than one colon outside brackets.
std::optional<std::string_view> viaHostOf(std::string_view sent_by) {
  // Bracketed form: "[2001:db8::1]:5060" has ']' at 12 and ':' at 13, giving the 11 characters
  // between the brackets. A ']' not directly followed by ':' gives nullopt.
  if (sent_by.starts_with('[')) {
    size_t close = sent_by.find(']');
    if (close == std::string_view::npos || close + 1 >= sent_by.size() ||
        sent_by[close + 1] != ':') {
      return std::nullopt;
    }
    return sent_by.substr(1, close - 1);
  }
  // Unbracketed form needs exactly one colon, so a bare IPv6 address like "2001:db8::1" gives
  // nullopt.
  size_t colon = sent_by.find(':');
  if (colon == std::string_view::npos || sent_by.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return sent_by.substr(0, colon);
}

}  // namespace

// Each argument is half the hex length the header gives for that field, e.g. 8 for the 16-digit
// branch.
SIPRequestIDs NewSIPRequestIDs() {
  return {.branch = net::CryptoRandomHex(8),
          .call_id = net::CryptoRandomHex(16),
          .tag = net::CryptoRandomHex(8)};
}

std::string buildSIPOptions(std::string_view transport, std::string_view local_host,
                            std::string_view local_port, std::string_view target_host,
                            int64_t target_port, const SIPRequestIDs& ids) {
  // The same URI serves as the request line target and the To header.
  const std::string uri = fmt::format("sip:{}:{}", target_host, target_port);
  std::string out;
  // Every line, including the final empty one that ends the headers, is ended with CR LF.
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line(fmt::format("OPTIONS {} SIP/2.0", uri));
  // The transport is upper-cased here, so "udp" and "UDP" give the same Via.
  line(fmt::format("Via: SIP/2.0/{} {}:{};branch=z9hG4bK{};rport", upper(transport), local_host,
                   local_port, ids.branch));
  line(fmt::format("From: \"Corvane\" <sip:corvane@{}>;tag={}", local_host, ids.tag));
  line(fmt::format("To: <{}>", uri));
  line(fmt::format("Call-ID: {}@{}", ids.call_id, local_host));
  // CSeq stays at 1 because every request has its own Call-ID.
  line("CSeq: 1 OPTIONS");
  line(fmt::format("Contact: <sip:corvane@{}:{}>", local_host, local_port));
  line("Max-Forwards: 70");
  line("User-Agent: Corvane");
  line("Accept: application/sdp");
  line("Content-Length: 0");
  line("");
  return out;
}

std::string buildSIPOptions(std::string_view transport, std::string_view local_host,
                            std::string_view local_port, std::string_view target_host,
                            int64_t target_port) {
  return buildSIPOptions(transport, local_host, local_port, target_host, target_port,
                         NewSIPRequestIDs());
}

// A buffer size of 0 is raised to 1, so each read asks for at least one byte; the buffer never
// grows past buffer_size_, so reserving it once avoids reallocation.
SIPLineReader::SIPLineReader(ReadFn read, size_t buffer_size, size_t limit)
    : read_(std::move(read)), buffer_size_(std::max<size_t>(buffer_size, 1)), limit_(limit) {
  buffer_.reserve(buffer_size_);
}

Expected<std::string> SIPLineReader::ReadLine() {
  // `scanned` marks bytes already searched for LF, so each pass searches only newly read bytes.
  size_t scanned = 0;
  while (true) {
    size_t lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf + 1);
      // Bytes after the LF stay buffered for the next call.
      buffer_.erase(0, lf + 1);
      return line;
    }
    scanned = buffer_.size();
    // A full buffer without LF is a line too long; this is tested before the limit, so it wins
    // when both hold.
    if (buffer_.size() >= buffer_size_) return Fail("line longer than {} bytes", buffer_size_);
    if (taken_ >= limit_) return Fail("response longer than {} bytes", limit_);
    // Asks only for what fits both the buffer and the remaining limit: with 100 bytes buffered and
    // 16300 of 16384 taken, want = min(3996, 84) = 84.
    const size_t want = std::min(buffer_size_ - buffer_.size(), limit_ - taken_);
    const size_t old = buffer_.size();
    // The read goes straight into the string's tail, which is then cut to what arrived, or back to
    // `old` on error; the min guards against a count larger than asked.
    buffer_.resize(old + want);
    auto n = read_(std::span<char>(buffer_.data() + old, want));
    buffer_.resize(old + (n ? std::min(*n, want) : 0));
    if (!n) return std::unexpected(n.error());
    // End of stream before LF; any partial line stays in the buffer.
    if (*n == 0) return Fail("EOF");
    taken_ += std::min(*n, want);
  }
}

// Errors on the status line are returned; problems with later lines only end the headers.
Expected<SIPResponse> readSIPResponseFromReader(SIPLineReader& reader) {
  auto first = reader.ReadLine();
  if (!first) return Wrap("read status line", first.error());
  const std::string_view status_line = trim(*first);
  const auto parts = fields(status_line);
  if (parts.size() < 2 || !parts[0].starts_with("SIP/")) {
    return Fail("unexpected response: {}", Quote(status_line));
  }
  // No range check on the code: "-5" and "7000000" are accepted as written.
  auto code = parseDecimal(parts[1]);
  if (!code) return Wrap(fmt::format("parse status code {}", Quote(parts[1])), code.error());

  SIPResponse out;
  out.status_code = *code;
  bool via_seen = false;
  while (true) {
    auto raw = reader.ReadLine();
    if (!raw) break;  // a deadline or the end of a datagram only ends the headers
    const std::string_view line = trim(*raw);
    // The blank line ends the headers; the body is never read.
    if (line.empty()) break;
    // Names are matched on a lower-cased copy, but values are taken from `line` so their case is
    // kept.
    const std::string name = lower(line);
    // Only the first Via counts; the compact form "v:" is not recognised.
    if (name.starts_with("via:") && !via_seen) {
      via_seen = true;
      out.via_host = extractSIPViaHost(line);
    } else if (name.starts_with("user-agent:")) {
      // The offsets 11, 7 and 15 are the lengths of "user-agent:", "server:" and
      // "content-length:". User-Agent always overwrites while Server only fills an empty value, so
      // User-Agent wins in either order.
      out.user_agent = std::string(trim(line.substr(11)));
    } else if (name.starts_with("server:") && out.user_agent.empty()) {
      out.user_agent = std::string(trim(line.substr(7)));
    } else if (name.starts_with("content-length:")) {
      auto length = parseDecimal(trim(line.substr(15)));
      // A malformed or out-of-range length becomes 0.
      out.content_length = length ? *length : 0;
    }
  }
  return out;
}

Expected<SIPResponse> readSIPResponse(const net::Context& ctx, net::TcpConn& conn) {
  // The lambda holds `ctx` and `conn` by reference, so the reader must not outlive this call.
  SIPLineReader reader(
      [&ctx, &conn](std::span<char> buf) -> Expected<size_t> { return conn.Read(ctx, buf); });
  return readSIPResponseFromReader(reader);
}

Expected<SIPResponse> parseSIPResponseBytes(std::string_view datagram) {
  // The whole datagram fits the buffer, and the limit lies one byte past its end so that a
  // last line without LF ends in "EOF" as on a stream.
  SIPLineReader reader(
      [datagram](std::span<char> buf) mutable -> Expected<size_t> {
        // The lambda's own copy of the view is advanced, so successive reads hand out successive
        // bytes and then 0.
        const size_t n = std::min(buf.size(), datagram.size());
        std::copy_n(datagram.data(), n, buf.data());
        datagram.remove_prefix(n);
        return n;
      },
      std::max(kSIPReadBuffer, datagram.size() + 1), datagram.size() + 1);
  return readSIPResponseFromReader(reader);
}

std::string extractSIPViaHost(std::string_view line) {
  // Lower-casing keeps the length, so the offset found in the copy is valid in `line`.
  const size_t at = lower(line).find("sip/2.0/");
  if (at == std::string::npos) return "";
  // parts[0] is the protocol such as "SIP/2.0/UDP"; parts[1] is the sent-by with any parameters,
  // cut at the first ';' below.
  const auto parts = fields(line.substr(at));
  if (parts.size() < 2) return "";
  std::string_view sent_by = parts[1].substr(0, parts[1].find(';'));
  // A sent-by that viaHostOf cannot split is returned whole; ";branch=x" cuts to "", which also
  // comes back as "".
  return std::string(viaHostOf(sent_by).value_or(sent_by));
}

}  // namespace corvane::checks
