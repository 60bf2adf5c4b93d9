#include "probeproto/message_reader.h"

#include <array>

namespace corvane::probeproto {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Expected<std::optional<nlohmann::json>> MessageReader::Next() {
  size_t start = 0;
  while (start < buffer_.size() && isSpace(buffer_[start])) ++start;
  buffer_.erase(0, start);
  if (buffer_.empty()) return std::nullopt;

  // Find where the first value ends without parsing it, so that an incomplete value waits for
  // more bytes and an overlong one is refused before it is buffered whole.
  size_t end = 0;  // one past the value's last byte; 0 while incomplete
  const char first = buffer_[0];
  if (first == '{' || first == '[') {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (size_t i = 0; i < buffer_.size() && i < max_bytes_; ++i) {
      const char c = buffer_[i];
      if (in_string) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++depth > kMaxMessageDepth) return Fail("message nested too deeply");
      } else if (c == '}' || c == ']') {
        if (--depth == 0) {
          end = i + 1;
          break;
        }
      }
    }
  } else {
    for (size_t i = 0; i < buffer_.size() && i < max_bytes_; ++i) {
      if (isSpace(buffer_[i])) {
        end = i;
        break;
      }
    }
  }
  if (end == 0) {
    if (buffer_.size() >= max_bytes_) return Fail("message longer than {} bytes", max_bytes_);
    return std::nullopt;
  }

  nlohmann::json value = nlohmann::json::parse(buffer_.begin(), buffer_.begin() + end, nullptr,
                                               /*allow_exceptions=*/false);
  if (value.is_discarded()) return Fail("invalid JSON");
  buffer_.erase(0, end);
  return value;
}

}  // namespace corvane::probeproto
