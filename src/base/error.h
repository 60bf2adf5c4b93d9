// Errors as values. An operation that can fail returns Expected<T>; its error text is a
// context phrase, ": " and the inner error's text, so the caller can add its own phrase.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

struct Error {
  std::string message;
};

template <class T>
using Expected = std::expected<T, Error>;

/// An unexpected value carrying `message`, formatted like fmt::format.
template <class... Args>
std::unexpected<Error> Fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error{fmt::format(format, std::forward<Args>(args)...)});
}

/// `context` + ": " + the inner error's text.
inline std::unexpected<Error> Wrap(std::string_view context, const Error& inner) {
  return std::unexpected(Error{fmt::format("{}: {}", context, inner.message)});
}

}  // namespace corvane

template <>
struct fmt::formatter<corvane::Error> : fmt::formatter<std::string_view> {
  auto format(const corvane::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
