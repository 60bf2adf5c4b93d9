// A SIP peer on 127.0.0.1 for the OPTIONS probe: one port number over TCP and UDP, answering
// each request with whatever the test's function makes of it (nothing means silence).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::net_peers {

/// The text of a request's first Via header line (without CR LF), or "" when it has none.
std::string TopVia(std::string_view request);

/// An answer to `request`: `status_line`, the request's top Via (or `via` in its place when
/// given; an empty `via` leaves Via out), From, To, Call-ID and CSeq copied, then `headers`
/// (each a full line without CR LF), "Content-Length: 0" unless `headers` names a length.
std::string SIPAnswer(std::string_view request, std::string_view status_line,
                      std::optional<std::string> via = std::nullopt,
                      const std::vector<std::string>& headers = {});

class SIPResponder {
 public:
  /// Maps a received request to the bytes sent back, or nullopt for no answer (a TCP
  /// connection is then held open until the peer closes it or the responder stops).
  using AnswerFn = std::function<std::optional<std::string>(std::string_view request)>;

  /// Listens on 127.0.0.1, one free port for both TCP and UDP. Throws std::runtime_error when
  /// it cannot.
  explicit SIPResponder(AnswerFn answer);
  ~SIPResponder();
  SIPResponder(const SIPResponder&) = delete;
  SIPResponder& operator=(const SIPResponder&) = delete;

  int port() const;
  /// Every request received so far, in arrival order.
  std::vector<std::string> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::net_peers
