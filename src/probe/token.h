// The probe token: where corvane-probe reads it from and how a hello's token is compared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::probe {

/// A token is a line of text; a token file larger than this is the wrong file.
inline constexpr size_t kMaxTokenFileBytes = 4096;

/// The token from `token_file` when given (its content without trailing white space), else
/// from `env_value` (CORVANE_PROBE_TOKEN). Never from the command line, where other users of
/// the host could read it. Errors: "read token file: <reason>", "token file %s is empty",
/// "no token: give --token-file or set CORVANE_PROBE_TOKEN".
Expected<std::string> LoadToken(const std::string& token_file, const std::string& env_value);

/// Compares in time that depends only on the length of `expected`, so a client cannot learn
/// from the answer's timing how much of its guess was right.
bool TokensEqual(std::string_view expected, std::string_view given);

}  // namespace corvane::probe
