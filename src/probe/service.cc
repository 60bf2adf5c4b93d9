/*
 * Runs every corvane-probe server on seven long-lived threads that share one State: three TCP
 * accept loops (control, hold, SIP) pass each admitted connection to a session task, and four UDP
 * loops (media, SIP mirror and the two echo ports) answer datagrams inline. A control session
 * registers a MediaSession under its client IP. mediaLoop finds that session to echo type-1
 * packets and records the first source address, which wakes the session's sender to send type-2
 * packets from the inbound socket. One Canceller's context ends everything: Stop cancels it, joins
 * the loops, then joins the sessions. Start binds all sockets before any thread starts.
 */
#include "probe/service.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "net/address.h"
#include "net/context.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "probe/admission.h"
#include "probe/task_group.h"
#include "probe/token.h"
#include "probeproto/echo_datagram.h"
#include "probeproto/message_reader.h"
#include "probeproto/messages.h"
#include "probeproto/packet.h"
#include "probeproto/sip_mirror.h"

namespace corvane::probe {
namespace {

using net::Clock;

std::string hostOf(const std::string& address) {
  auto hp = net::SplitHostPort(address);
  return hp ? hp->host : address;
}

// Gives 0 when the address does not split; used only to read the bound port back from
// LocalAddress.
uint16_t portOf(const std::string& address) {
  auto hp = net::SplitHostPort(address);
  return hp ? hp->port : 0;
}

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One accepted control session as the media loop sees it.
struct MediaSession {
  // probes, interval_ms and control_ip are set before the session is published in State::sessions
  // and are only read afterwards; udp_from, received and echoed change later and are guarded by
  // mu.
  std::string control_ip;
  int64_t probes = 0;
  int64_t interval_ms = 0;
  std::mutex mu;
  // Notified by mediaLoop when udp_from is first set; sendInbound waits on it.
  std::condition_variable first_packet;
  std::string udp_from;  // where the first type-1 packet came from; type-2 packets go there
  int64_t received = 0;  // type-1 packets from the client's address
  // Counts echoes against max_echoes_per_session; mediaLoop increments it together with received.
  int64_t echoed = 0;
};

// The address each echo token was first seen from. Echoes of a token go back there while the
// source IP is the same, as an SBC keeps sending media to the address it learned when the call
// began: after a silence that outlived the NAT binding, the client's new binding has another
// port and the echo to the old one is lost, which is what the binding test must see. Owned by
// one echo loop; bounded in size and age.
class EchoPins {
 public:
  EchoPins(size_t max_entries, Clock::duration max_age)
      : max_entries_(max_entries), max_age_(max_age) {}

  std::string ReplyAddress(std::string_view token, const std::string& from) {
    const auto now = Clock::now();
    auto it = pins_.find(std::string(token));
    if (it != pins_.end() && now - it->second.seen < max_age_) {
      if (hostOf(it->second.address) == hostOf(from)) return it->second.address;
      return from;
    }
    // A full map is swept of expired pins only when a new token arrives; if it is still full, the
    // token is echoed back to its sender without a pin.
    if (pins_.size() >= max_entries_) {
      std::erase_if(pins_, [&](const auto& e) { return now - e.second.seen >= max_age_; });
      if (pins_.size() >= max_entries_) return from;
    }
    // Also overwrites an expired pin for the same token.
    pins_[std::string(token)] = {from, now};
    return from;
  }

 private:
  struct Pin {
    std::string address;
    Clock::time_point seen;
  };
  size_t max_entries_;
  Clock::duration max_age_;
  std::map<std::string, Pin> pins_;
};

}  // namespace

// Member order matters: options is declared before the SessionSlots members, so their initialisers
// read limits that are already copied.
struct ProbeService::State {
  ProbeOptions options;
  log::DiagLog* log = nullptr;
  // Every loop and session derives its context from this one, so a single Cancel reaches them all.
  net::Canceller canceller;
  Ports ports;
  ServiceCounters counters;

  net::TcpListener control;
  net::TcpListener hold;
  net::UdpSocket media;
  net::UdpSocket inbound;
  net::UdpSocket echo;
  net::UdpSocket echo_rtp;
  net::TcpListener sip_tcp;
  net::UdpSocket sip_udp;

  SessionSlots control_slots{options.limits.max_sessions, options.limits.max_sessions_per_source};
  SessionSlots hold_slots{options.limits.max_holds, options.limits.max_holds_per_source};
  SessionSlots sip_slots{options.limits.max_sip_connections,
                         options.limits.max_sip_connections_per_source};
  std::unique_ptr<RateLimiter> limiter;
  std::unique_ptr<RateLimiter> sip_limiter;

  std::mutex sessions_mu;
  // A multimap, because one IP may hold several control sessions at once (up to
  // max_sessions_per_source), each behind its own NAT port.
  std::multimap<std::string, std::shared_ptr<MediaSession>> sessions;  // by control IP

  // Held by pointer so Stop can destroy it, which joins every session, after the accept loops that
  // start tasks have ended.
  std::unique_ptr<TaskGroup> session_tasks;
  std::vector<std::jthread> loops;
  // Makes Stop idempotent; the destructor calls Stop again.
  bool stopped = false;

  explicit State(const ProbeOptions& o) : options(o) {}

  const net::Context& ctx() const { return canceller.context(); }

  void echoLoop(net::UdpSocket& socket);
  void mediaLoop();
  void sipUDPLoop();
  /// Accepts connections and serves each on a session task while `slots` has room for its
  /// source; a connection that does not fit is closed, after `refuse` when there is one.
  void acceptLoop(net::TcpListener& listener, SessionSlots& slots,
                  void (State::*serve)(net::TcpConn), void (State::*refuse)(net::TcpConn&));
  void refuseControl(net::TcpConn& conn);
  void serveSIP(net::TcpConn conn);
  void serveControl(net::TcpConn conn);
  void serveHold(net::TcpConn conn);
  void sendInbound(const net::Context& ctx, MediaSession& session, int64_t& sent);
};

// Each echo socket has its own thread and its own EchoPins, so pins are never shared between the
// two ports and need no lock. Pins expire after two minutes.
void ProbeService::State::echoLoop(net::UdpSocket& socket) {
  std::array<char, 2048> buf{};
  std::string from;
  EchoPins pins(options.limits.max_tracked_sources, std::chrono::minutes(2));
  while (!ctx().Done()) {
    auto n = socket.ReceiveFrom(ctx(), buf, from);
    if (!n) continue;  // the context's end stops the loop; other errors are per datagram
    // Counted before validation, so echo_in_bytes includes dropped datagrams.
    counters.echo_in_bytes += static_cast<int64_t>(*n);
    const std::string_view datagram(buf.data(), *n);
    // Allow is reached only for a datagram in an echoable format, so malformed traffic does not
    // drain a source's bucket.
    if (!probeproto::IsEchoableDatagram(datagram) || !limiter->Allow(hostOf(from))) {
      ++counters.echo_dropped;
      continue;
    }
    std::string to = from;
    // Echo datagrams only: the MTU datagrams of one test share a tag prefix across sockets.
    if (auto fields = probeproto::ParseEchoDatagram(datagram);
        fields && fields->token.size() == 32) {
      to = pins.ReplyAddress(fields->token, from);
    }
    // Without this deadline, a send that cannot complete would stall every echo on this port.
    socket.SetWriteDeadline(Clock::now() + std::chrono::seconds(1));
    // The echo is the received datagram unchanged, so out bytes equal in bytes for each echo sent.
    if (socket.SendTo(ctx(), datagram, to)) {
      counters.echo_out_bytes += static_cast<int64_t>(*n);
    }
  }
}

void ProbeService::State::mediaLoop() {
  std::array<char, 64> buf{};
  std::string from;
  while (!ctx().Done()) {
    auto n = media.ReceiveFrom(ctx(), buf, from);
    if (!n) continue;
    counters.media_in_bytes += static_cast<int64_t>(*n);
    auto packet =
        probeproto::DecodePacket(std::span(reinterpret_cast<const uint8_t*>(buf.data()), *n));
    // Anything other than a well-formed type-1 packet of exactly kPacketSize bytes is dropped
    // without a reply.
    if (*n != probeproto::kPacketSize || !packet || packet->type != probeproto::kPacketProbe) {
      ++counters.media_dropped;
      continue;
    }
    // Only for a source address that has proven, by its TCP handshake and token, that it is
    // who it says: otherwise the echo would reflect spoofed traffic.
    std::shared_ptr<MediaSession> session;
    {
      std::lock_guard lock(sessions_mu);
      // The first pass finds the session already bound to this exact address and port. Only if
      // there is none does the second pass bind a session still waiting for its first packet, so
      // two clients behind one IP each get their own session.
      auto [first, last] = sessions.equal_range(hostOf(from));
      for (auto it = first; it != last && !session; ++it) {
        std::lock_guard slock(it->second->mu);
        if (it->second->udp_from == from) session = it->second;
      }
      for (auto it = first; it != last && !session; ++it) {
        std::lock_guard slock(it->second->mu);
        if (it->second->udp_from.empty()) session = it->second;
      }
    }
    if (!session) {
      ++counters.media_dropped;
      continue;
    }
    {
      std::lock_guard slock(session->mu);
      // Once the cap is reached, packets are neither echoed nor counted in received.
      if (session->echoed >= options.limits.max_echoes_per_session) {
        ++counters.media_dropped;
        continue;
      }
      ++session->echoed;
      ++session->received;
      // The first packet fixes where type-2 packets go and wakes the session's sender.
      if (session->udp_from.empty()) {
        session->udp_from = from;
        session->first_packet.notify_all();
      }
    }
    // The echo is sent after the session lock is released, so a slow send does not block
    // serveControl's reads of the counters.
    media.SetWriteDeadline(Clock::now() + std::chrono::seconds(1));
    if (media.SendTo(ctx(), std::string_view(buf.data(), *n), from)) {
      counters.media_out_bytes += static_cast<int64_t>(*n);
    }
  }
}

// Waits in 50 ms slices rather than on the notify alone, because cancellation of sctx does not
// signal the condition variable. It then sends session.probes packets, the first at once and each
// later one interval_ms after the previous: 30 probes at 100 ms span about 2.9 s. The index i is
// the packet's sequence number, and sent counts only successful sends.
void ProbeService::State::sendInbound(const net::Context& sctx, MediaSession& session,
                                      int64_t& sent) {
  std::string to;
  {
    std::unique_lock lock(session.mu);
    const auto until = Clock::now() + options.limits.first_packet_wait;
    while (session.udp_from.empty() && !sctx.Done() && Clock::now() < until) {
      session.first_packet.wait_for(lock, std::chrono::milliseconds(50));
    }
    to = session.udp_from;
  }
  // No first packet within first_packet_wait, or cancellation: no type-2 packet is sent and sent
  // stays 0.
  if (to.empty()) return;
  std::array<uint8_t, probeproto::kPacketSize> packet{};
  for (int64_t i = 0; i < session.probes; ++i) {
    // A false return from Sleep means the context ended, after done or at the session timeout.
    if (i > 0 && !sctx.Sleep(std::chrono::milliseconds(session.interval_ms))) return;
    probeproto::EncodePacket(packet, probeproto::kPacketInbound, static_cast<uint32_t>(i));
    if (inbound.SendTo(
            sctx, std::string_view(reinterpret_cast<char*>(packet.data()), packet.size()), to)) {
      ++sent;
      counters.media_out_bytes += static_cast<int64_t>(packet.size());
    }
  }
}

// The session context carries session_timeout from now, so the hello wait, the done wait and the
// sender all end by then, as does service Stop.
void ProbeService::State::serveControl(net::TcpConn conn) {
  const auto start = Clock::now();
  const std::string remote = conn.RemoteAddress();
  const std::string ip = hostOf(remote);
  const ProbeLimits& lim = options.limits;
  const net::Context sctx = ctx().WithTimeout(lim.session_timeout);
  probeproto::MessageReader reader(lim.max_message_bytes);
  log::Attrs attrs{{"src", remote}};

  // The outcome is inserted right after src, so each line reads src, outcome, then details, with
  // duration_ms last.
  auto finish = [&](const std::string& outcome) {
    attrs.insert(attrs.begin() + 1, {"outcome", outcome});
    attrs.emplace_back("duration_ms", std::to_string(msSince(start)));
    log->Info("session", attrs);
  };
  // Rejection happens before the session is registered, so a rejected client never gets media
  // echoes.
  auto reject = [&](const std::string& reason) {
    conn.SetWriteDeadline(Clock::now() + std::chrono::seconds(5));
    (void)conn.Write(sctx, probeproto::EncodeMessage(probeproto::MsgRejected{.Reason = reason}));
    attrs.emplace_back("reason", reason);
    finish("rejected");
  };

  // Absolute deadline: a client that connects and stays silent is dropped hello_timeout after
  // accept.
  conn.SetReadDeadline(start + lim.hello_timeout);
  auto value = probeproto::ReadMessage(sctx, conn, reader);
  if (!value) {
    attrs.emplace_back("error", value.error().message);
    finish("no_hello");
    return;
  }
  auto hello = probeproto::DecodeHello(*value);
  if (!hello || hello->Type != probeproto::kTypeHello) return reject("expected hello");
  // The token is checked before the version, so a client without the token learns only "bad
  // token".
  if (!TokensEqual(options.token, hello->Token)) return reject("bad token");
  if (hello->Version != probeproto::kProtocolVersion) return reject("unsupported version");

  auto session = std::make_shared<MediaSession>();
  session->control_ip = ip;
  // A hello asking for 500 probes at 5 ms gets 60 at 20 ms; a negative count becomes 0, and then
  // no type-2 packet is sent.
  session->probes = std::clamp<int64_t>(hello->Probes, 0, lim.max_probes);
  session->interval_ms =
      std::clamp<int64_t>(hello->IntervalMS, lim.min_interval_ms, lim.max_interval_ms);
  {
    std::lock_guard lock(sessions_mu);
    // Registered before accepted is written, so a type-1 packet sent as soon as the client reads
    // accepted already finds its session.
    sessions.emplace(ip, session);
  }

  conn.SetWriteDeadline(Clock::now() + std::chrono::seconds(5));
  auto written = conn.Write(sctx, probeproto::EncodeMessage(probeproto::MsgAccepted{
                                      .PublicIP = ip, .ProbeUDP = ports.media}));
  int64_t inbound_sent = 0;
  std::string outcome;
  if (!written) {
    attrs.emplace_back("error", written.error().message);
    outcome = "write_failed";
  } else {
    // sender_stop derives from sctx, so the sender also ends at the session timeout or at service
    // Stop; Cancel below ends it as soon as the done read returns.
    net::Canceller sender_stop(sctx);
    // The thread captures locals by reference; it is joined below before any of them leaves scope.
    std::jthread sender([&] { sendInbound(sender_stop.context(), *session, inbound_sent); });
    conn.SetReadDeadline(start + lim.session_timeout);
    auto done = probeproto::ReadMessage(sctx, conn, reader);
    std::string results;
    // received and udp_from are read under the session lock because mediaLoop may still be
    // updating them.
    if (done && probeproto::MessageType(*done) == probeproto::kTypeDone) {
      std::lock_guard slock(session->mu);
      results = probeproto::EncodeMessage(probeproto::MsgResults{.RecvFromScan = session->received,
                                                                 .ScanExtUDP = session->udp_from});
      outcome = "completed";
    } else {
      attrs.emplace_back("error", done ? "expected done" : done.error().message);
      outcome = "no_done";
    }
    // The sender is stopped and joined before results are written, so no type-2 packet follows the
    // results and inbound_sent is final when logged.
    sender_stop.Cancel();
    sender.join();
    if (!results.empty()) {
      conn.SetWriteDeadline(Clock::now() + std::chrono::seconds(5));
      (void)conn.Write(sctx, results);
    }
  }
  {
    // Only this session's entry is erased; other sessions from the same IP stay. mediaLoop may
    // still hold a copy, hence the locked reads below.
    std::lock_guard lock(sessions_mu);
    auto [first, last] = sessions.equal_range(ip);
    for (auto it = first; it != last; ++it) {
      if (it->second == session) {
        sessions.erase(it);
        break;
      }
    }
  }
  {
    std::lock_guard slock(session->mu);
    attrs.emplace_back("recv_from_scanner", std::to_string(session->received));
    attrs.emplace_back("scanner_ext_udp", session->udp_from);
  }
  attrs.emplace_back("inbound_sent", std::to_string(inbound_sent));
  finish(outcome);
}

// Holds a TCP connection open and discards what arrives. The read deadline is the earlier of the
// idle limit and the absolute limit: with 30 s idle and 120 s max, a read at 100 s waits until 120
// s, not 130 s. A read error is reported as stopped if the service is stopping, otherwise as
// timeout or reset.
void ProbeService::State::serveHold(net::TcpConn conn) {
  const auto start = Clock::now();
  const ProbeLimits& lim = options.limits;
  std::array<char, 64> buf{};
  size_t total = 0;
  std::string outcome;
  for (;;) {
    conn.SetReadDeadline(std::min(Clock::now() + lim.hold_idle, start + lim.hold_max));
    auto n = conn.Read(ctx(), buf);
    if (!n) {
      outcome = ctx().Done() ? "stopped" : net::IsTimeout(n.error()) ? "timeout" : "reset";
      break;
    }
    if (*n == 0) {
      outcome = "closed_by_peer";
      break;
    }
    total += *n;
    // Total bytes over the session, not per read: more than hold_max_bytes in all ends the hold.
    if (total > lim.hold_max_bytes) {
      outcome = "too_much_data";
      break;
    }
  }
  log->Info("hold", {{"src", conn.RemoteAddress()},
                     {"outcome", outcome},
                     {"bytes", std::to_string(total)},
                     {"duration_ms", std::to_string(msSince(start))}});
}

// A failed accept sleeps 10 ms so a persistent error does not spin the thread. Slots are keyed by
// host, so all ports of one IP share its per-source count.
void ProbeService::State::acceptLoop(net::TcpListener& listener, SessionSlots& slots,
                                     void (State::*serve)(net::TcpConn),
                                     void (State::*refuse)(net::TcpConn&)) {
  while (!ctx().Done()) {
    auto conn = listener.Accept(ctx());
    if (!conn) {
      if (!ctx().Done()) ctx().Sleep(std::chrono::milliseconds(10));  // e.g. out of descriptors
      continue;
    }
    auto ticket = slots.Acquire(hostOf(conn->RemoteAddress()));
    if (!ticket) {
      ++counters.refused_connections;
      // Only control connections get a reason. Hold and SIP connections are closed when conn is
      // destroyed at continue.
      if (refuse != nullptr) (this->*refuse)(*conn);
      continue;
    }
    // The ticket rides in the task's closure, so the source's slot stays taken until the closure
    // is destroyed, after serve returns.
    session_tasks->Start([this, serve, c = std::make_shared<net::TcpConn>(std::move(*conn)),
                          t = std::make_shared<SessionSlots::Ticket>(std::move(*ticket))] {
      (this->*serve)(std::move(*c));
    });
  }
}

// Runs inline on the accept thread; the 200 ms deadline keeps a slow client from stalling accepts.
void ProbeService::State::refuseControl(net::TcpConn& conn) {
  conn.SetWriteDeadline(Clock::now() + std::chrono::milliseconds(200));
  (void)conn.Write(ctx(),
                   probeproto::EncodeMessage(probeproto::MsgRejected{.Reason = "server busy"}));
}

// An empty answer means the request is not answered. The rate limiter is consulted only after a
// valid answer exists, so malformed datagrams cost no tokens. FormatSIPMirrorAnswer is given the
// datagram's size as its bound. Each answered request logs one line.
void ProbeService::State::sipUDPLoop() {
  // One byte more than a request may have, so that a longer datagram is seen as such.
  std::array<char, probeproto::kMaxSIPMirrorRequest + 1> buf{};
  std::string from;
  while (!ctx().Done()) {
    auto n = sip_udp.ReceiveFrom(ctx(), buf, from);
    if (!n) continue;
    counters.sip_in_bytes += static_cast<int64_t>(*n);
    const std::string_view datagram(buf.data(), *n);
    auto request = probeproto::ParseSIPMirrorRequest(datagram);
    std::string answer;
    if (request) answer = probeproto::FormatSIPMirrorAnswer(*request, from, datagram.size());
    if (answer.empty() || !sip_limiter->Allow(hostOf(from))) {
      ++counters.sip_dropped;
      continue;
    }
    sip_udp.SetWriteDeadline(Clock::now() + std::chrono::seconds(1));
    const bool sent = static_cast<bool>(sip_udp.SendTo(ctx(), answer, from));
    if (sent) counters.sip_out_bytes += static_cast<int64_t>(answer.size());
    log->Info("sip", {{"src", from},
                      {"transport", "udp"},
                      {"outcome", sent ? "answered" : "send_failed"},
                      {"via", std::string(request->via)}});
  }
}

// Serves one request per connection. The whole exchange, reading and writing, is bounded by
// sip_request_timeout from accept.
void ProbeService::State::serveSIP(net::TcpConn conn) {
  const auto start = Clock::now();
  const std::string from = conn.RemoteAddress();
  const net::Context sctx = ctx().WithTimeout(options.limits.sip_request_timeout);
  conn.SetReadDeadline(start + options.limits.sip_request_timeout);
  // The header section, read until its empty line; its body (OPTIONS has none) is not read.
  std::string request;
  std::array<char, 1024> buf{};
  std::string outcome;
  size_t end = std::string::npos;
  while (end == std::string::npos) {
    auto n = conn.Read(sctx, buf);
    if (!n || *n == 0) {
      // A timeout on read is reported as timeout; end of stream and every other read error as
      // closed_early.
      outcome = !n && net::IsTimeout(n.error()) ? "timeout" : "closed_early";
      break;
    }
    counters.sip_in_bytes += static_cast<int64_t>(*n);
    // The search restarts three bytes before the old end, so a terminator split across reads is
    // still found: if the old text is 100 bytes ending in "\r\n\r" and the new read starts with
    // "\n", the search from 97 finds it at 97.
    const size_t searched = request.size() < 3 ? 0 : request.size() - 3;
    request.append(buf.data(), *n);
    end = request.find("\r\n\r\n", searched);
    // The limit applies only while no terminator has been seen; an over-long header section is not
    // answered.
    if (end == std::string::npos && request.size() > probeproto::kMaxSIPMirrorRequest) {
      outcome = "too_long";
      break;
    }
  }
  std::string via;
  if (end != std::string::npos) {
    // Drops anything after the header section, such as a body or further requests, so the request
    // passed on ends at its empty line.
    request.resize(end + 4);
    auto parsed = probeproto::ParseSIPMirrorRequest(request);
    const std::string answer =
        parsed ? probeproto::FormatSIPMirrorAnswer(*parsed, from, request.size()) : "";
    if (answer.empty()) {
      outcome = "not_answered";
    } else {
      via = parsed->via;
      conn.SetWriteDeadline(Clock::now() + std::chrono::seconds(5));
      const bool sent = static_cast<bool>(conn.Write(sctx, answer));
      if (sent) counters.sip_out_bytes += static_cast<int64_t>(answer.size());
      outcome = sent ? "answered" : "send_failed";
    }
  }
  // Timeouts, early closes, over-long and unanswerable requests and failed sends all count as
  // dropped.
  if (outcome != "answered") ++counters.sip_dropped;
  log::Attrs attrs{{"src", from}, {"transport", "tcp"}, {"outcome", outcome}};
  if (!via.empty()) attrs.emplace_back("via", via);
  attrs.emplace_back("duration_ms", std::to_string(msSince(start)));
  log->Info("sip", attrs);
}

// Limiters come first, then every socket is bound in a fixed order; the first failure returns its
// error before any thread has started, so nothing is left serving.
Expected<std::unique_ptr<ProbeService>> ProbeService::Start(const ProbeOptions& options,
                                                            log::DiagLog& log) {
  auto state = std::make_unique<State>(options);
  State& s = *state;
  s.log = &log;
  const ProbeLimits& lim = options.limits;
  // Echo and SIP have separate buckets; each tracks at most max_tracked_sources addresses.
  s.limiter = std::make_unique<RateLimiter>(lim.echo_burst_per_source, lim.echo_rate_per_source,
                                            lim.echo_rate_total, lim.max_tracked_sources);
  s.sip_limiter = std::make_unique<RateLimiter>(lim.sip_burst_per_source, lim.sip_rate_per_source,
                                                lim.sip_rate_total, lim.max_tracked_sources);
  const std::string& host = options.listen_host;

  auto control = net::TcpListener::Listen(net::JoinHostPort(host, options.control_port));
  if (!control) return std::unexpected(control.error());
  auto hold = net::TcpListener::Listen(net::JoinHostPort(host, options.hold_port));
  if (!hold) return std::unexpected(hold.error());
  auto media = net::UdpSocket::Bind(net::JoinHostPort(host, options.media_port));
  if (!media) return std::unexpected(media.error());
  auto inbound = net::UdpSocket::Bind(net::JoinHostPort(host, options.inbound_port));
  if (!inbound) return std::unexpected(inbound.error());
  auto echo = net::UdpSocket::Bind(net::JoinHostPort(host, options.echo_port));
  if (!echo) return std::unexpected(echo.error());
  auto echo_rtp = net::UdpSocket::Bind(net::JoinHostPort(host, options.echo_rtp_port));
  if (!echo_rtp) return std::unexpected(echo_rtp.error());
  auto sip_tcp = net::TcpListener::Listen(net::JoinHostPort(host, options.sip_port));
  if (!sip_tcp) return std::unexpected(sip_tcp.error());
  // With port 0 the UDP mirror takes the port the TCP listener got, as a SIP client expects.
  auto sip_udp = net::UdpSocket::Bind(net::JoinHostPort(host, sip_tcp->Port()));
  if (!sip_udp) return std::unexpected(sip_udp.error());

  // TCP listeners report their port directly; UDP ports are parsed from the bound local address,
  // which matters when options ask for port 0.
  s.ports = {.control = control->Port(),
             .media = portOf(media->LocalAddress()),
             .inbound = portOf(inbound->LocalAddress()),
             .echo = portOf(echo->LocalAddress()),
             .echo_rtp = portOf(echo_rtp->LocalAddress()),
             .hold = hold->Port(),
             .sip = sip_tcp->Port()};
  s.control = std::move(*control);
  s.hold = std::move(*hold);
  s.media = std::move(*media);
  s.inbound = std::move(*inbound);
  s.echo = std::move(*echo);
  s.echo_rtp = std::move(*echo_rtp);
  s.sip_tcp = std::move(*sip_tcp);
  s.sip_udp = std::move(*sip_udp);
  // sendInbound sets no write deadline of its own, so this cleared deadline applies to all its
  // sends.
  s.inbound.SetWriteDeadline(std::nullopt);
  // Created before the accept loops, which start session tasks on it.
  s.session_tasks = std::make_unique<TaskGroup>();

  // Threads capture s by reference; this is sound because Stop, called at the latest by the
  // destructor, joins them before State is destroyed.
  s.loops.emplace_back([&s] {
    s.acceptLoop(s.control, s.control_slots, &State::serveControl, &State::refuseControl);
  });
  s.loops.emplace_back([&s] { s.acceptLoop(s.hold, s.hold_slots, &State::serveHold, nullptr); });
  s.loops.emplace_back([&s] { s.acceptLoop(s.sip_tcp, s.sip_slots, &State::serveSIP, nullptr); });
  s.loops.emplace_back([&s] { s.sipUDPLoop(); });
  s.loops.emplace_back([&s] { s.mediaLoop(); });
  s.loops.emplace_back([&s] { s.echoLoop(s.echo); });
  s.loops.emplace_back([&s] { s.echoLoop(s.echo_rtp); });

  log.Info("started",
           {{"listen", host},
            {"control_tcp", std::to_string(s.ports.control)},
            {"media_udp", std::to_string(s.ports.media)},
            {"inbound_udp", std::to_string(s.ports.inbound)},
            {"echo_udp", std::to_string(s.ports.echo) + "," + std::to_string(s.ports.echo_rtp)},
            {"hold_tcp", std::to_string(s.ports.hold)},
            {"sip_mirror", std::to_string(s.ports.sip)}});
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<ProbeService>(new ProbeService(std::move(state)));
}

ProbeService::ProbeService(std::unique_ptr<State> state) : state_(std::move(state)) {}

ProbeService::~ProbeService() { Stop(); }

// Loops are joined before the task group is destroyed, so no accept loop can start a task on a
// group that no longer exists.
void ProbeService::Stop() {
  State& s = *state_;
  if (s.stopped) return;
  s.stopped = true;
  s.canceller.Cancel();
  for (auto& t : s.loops) t.join();
  s.session_tasks.reset();  // joins every session
  s.log->Info("stopped",
              {{"echo_dropped", std::to_string(s.counters.echo_dropped.load())},
               {"media_dropped", std::to_string(s.counters.media_dropped.load())},
               {"sip_dropped", std::to_string(s.counters.sip_dropped.load())},
               {"refused_connections", std::to_string(s.counters.refused_connections.load())}});
}

const ProbeService::Ports& ProbeService::BoundPorts() const { return state_->ports; }
const ServiceCounters& ProbeService::Counters() const { return state_->counters; }

}  // namespace corvane::probe
