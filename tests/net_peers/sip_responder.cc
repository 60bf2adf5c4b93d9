/*
 * Parses just enough SIP text to build replies and serves one loopback port number over both TCP
 * and UDP. Lines are split at LF with a trailing CR trimmed, and header lines are picked by a
 * case-insensitive prefix match. The responder runs an accept thread, which starts one thread per
 * connection, and a UDP thread; each records the raw request under the mutex and hands it to the
 * test's function. Cancelling the shared Canceller ends every loop, and clearing the thread list
 * joins them.
 */
#include "tests/net_peers/sip_responder.h"

#include <cctype>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "net/context.h"
#include "net/tcp.h"
#include "net/udp.h"

namespace corvane::net_peers {
namespace {

// Empty input gives no lines and a final LF adds no empty line, e.g. "a\r\nb\n" gives "a" and "b";
// the blank line ending the headers is kept as an empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

// The prefix must be lower case, since only the line's characters are folded; the unsigned char
// cast keeps tolower defined for bytes above 127.
bool startsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string TopVia(std::string_view request) {
  for (std::string_view line : lines(request)) {
    // A line matches only when "via:" starts it, with no space before the colon.
    if (startsWithNoCase(line, "via:")) return std::string(line);
  }
  return "";
}

std::string SIPAnswer(std::string_view request, std::string_view status_line,
                      std::optional<std::string> via, const std::vector<std::string>& headers) {
  std::string out = std::string(status_line) + "\r\n";
  // A given via, even an empty one, replaces the request's Via; an empty result leaves the Via
  // line out.
  const std::string top = via ? *via : TopVia(request);
  if (!top.empty()) out += top + "\r\n";
  for (std::string_view line : lines(request)) {
    // Matching lines are copied in request order, each as often as it appears, so repeated headers
    // repeat in the answer.
    for (std::string_view name : {"from:", "to:", "call-id:", "cseq:"}) {
      if (startsWithNoCase(line, name)) out += std::string(line) + "\r\n";
    }
  }
  bool length = false;
  for (const std::string& h : headers) {
    out += h + "\r\n";
    // A caller's "Content-Length: 12" line stops the default zero length from being added.
    length = length || startsWithNoCase(h, "content-length:");
  }
  if (!length) out += "Content-Length: 0\r\n";
  out += "\r\n";
  return out;
}

struct SIPResponder::State {
  AnswerFn answer;
  net::Canceller stop;
  net::TcpListener listener;
  net::UdpSocket udp;
  mutable std::mutex mu;
  std::vector<std::string> requests;
  std::vector<std::jthread> threads;

  void record(std::string_view request) {
    std::lock_guard lock(mu);
    requests.emplace_back(request);
  }

  // Reads up to the empty line that ends a request's headers, then answers.
  void serve(net::TcpConn conn) {
    const net::Context& ctx = stop.context();
    std::string got;
    char buf[2048];
    // Bytes after the header end that arrive in the same read stay in got and are recorded with
    // it; a read error or EOF before the blank line ends the connection without recording.
    while (got.find("\r\n\r\n") == std::string::npos) {
      auto n = conn.Read(ctx, buf);
      if (!n || *n == 0) return;
      got.append(buf, *n);
    }
    record(got);
    // A nullopt answer sends nothing but still goes on to hold the connection.
    if (auto reply = answer(got)) {
      (void)conn.Write(ctx, *reply);
    }
    // Hold the connection until the client closes it or the responder stops, so silence and
    // a promised body that never comes look as they would from a real server.
    while (true) {
      auto n = conn.Read(ctx, buf);
      if (!n || *n == 0) return;
    }
  }
};

SIPResponder::SIPResponder(AnswerFn answer) : state_(std::make_unique<State>()) {
  state_->answer = std::move(answer);
  // TCP picks a free port; UDP takes the same number, which is free for UDP nearly always.
  for (int attempt = 0; attempt < 20 && !state_->udp.IsOpen(); ++attempt) {
    auto listener = net::TcpListener::Listen("127.0.0.1:0");
    // A TCP listen failure throws at once instead of retrying.
    if (!listener) throw std::runtime_error(listener.error().message);
    auto udp = net::UdpSocket::Bind("127.0.0.1:" + std::to_string(listener->Port()));
    if (!udp) continue;
    state_->listener = std::move(*listener);
    state_->udp = std::move(*udp);
  }
  if (!state_->udp.IsOpen()) throw std::runtime_error("no port free for both TCP and UDP");

  State* s = state_.get();
  s->threads.emplace_back([s] {
    const net::Context& ctx = s->stop.context();
    // These threads are joined when the vector goes out of scope after the loop ends, before this
    // thread itself finishes.
    std::vector<std::jthread> serving;  // each ends once the responder stops; joined here
    while (!ctx.Done()) {
      auto conn = s->listener.Accept(ctx);
      if (!conn) continue;
      serving.emplace_back([s, c = std::move(*conn)]() mutable { s->serve(std::move(c)); });
    }
  });
  s->threads.emplace_back([s] {
    const net::Context& ctx = s->stop.context();
    char buf[65536];
    while (!ctx.Done()) {
      std::string from;
      auto n = s->udp.ReceiveFrom(ctx, buf, from);
      if (!n) continue;
      std::string_view request(buf, *n);
      // Each datagram is recorded before answering, even when the answer is nullopt.
      s->record(request);
      if (auto reply = s->answer(request)) (void)s->udp.SendTo(ctx, *reply, from);
    }
  });
}

SIPResponder::~SIPResponder() {
  state_->stop.Cancel();
  // Cancel comes first so the blocking reads and accepts return; the accept thread joins its
  // connection threads before it is joined here.
  state_->threads.clear();  // joins
}

// The UDP socket is bound to this same number.
int SIPResponder::port() const { return state_->listener.Port(); }

std::vector<std::string> SIPResponder::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

}  // namespace corvane::net_peers
