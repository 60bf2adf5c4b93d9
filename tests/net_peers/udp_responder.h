// A UDP peer on 127.0.0.1 that answers each datagram with whatever the test's function makes
// of it, after an optional delay (nothing means silence). For SNTP and other one-shot
// request/answer protocols.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::net_peers {

struct UdpResponderOptions {
  std::chrono::milliseconds delay{0};   // before each answer
  bool answer_from_other_port = false;  // send answers from a second socket (another port)
};

class UdpResponder {
 public:
  using AnswerFn = std::function<std::optional<std::string>(std::string_view request)>;

  /// Listens on 127.0.0.1 at a free port. Throws std::runtime_error when it cannot.
  explicit UdpResponder(AnswerFn answer, UdpResponderOptions options = {});
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  int port() const;
  /// "127.0.0.1:<port>".
  std::string address() const;
  /// Datagrams received so far.
  int requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::net_peers
