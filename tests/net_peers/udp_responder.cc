/*
 * Runs one worker thread that receives datagrams on a loopback socket, counts each one, asks the
 * test's function for a reply and, after the configured delay, sends it to the sender, from a
 * second socket when answer_from_other_port is set. The Canceller's context ends the loop; the
 * destructor cancels it first, then joins the thread by replacing it.
 */
#include "tests/net_peers/udp_responder.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include "net/context.h"
#include "net/udp.h"

namespace corvane::net_peers {

struct UdpResponder::State {
  AnswerFn answer;
  UdpResponderOptions options;
  net::Canceller stop;
  net::UdpSocket socket;
  net::UdpSocket other;  // open only with answer_from_other_port
  std::atomic<int> requests{0};
  std::jthread thread;
};

UdpResponder::UdpResponder(AnswerFn answer, UdpResponderOptions options)
    : state_(std::make_unique<State>()) {
  state_->answer = std::move(answer);
  state_->options = options;
  auto sock = net::UdpSocket::Bind("127.0.0.1:0");
  if (!sock) throw std::runtime_error(sock.error().message);
  state_->socket = std::move(*sock);
  if (options.answer_from_other_port) {
    auto other = net::UdpSocket::Bind("127.0.0.1:0");
    if (!other) throw std::runtime_error(other.error().message);
    state_->other = std::move(*other);
  }
  State* s = state_.get();
  s->thread = std::jthread([s] {
    const net::Context& ctx = s->stop.context();
    char buf[65536];
    while (!ctx.Done()) {
      std::string from;
      auto n = s->socket.ReceiveFrom(ctx, buf, from);
      // Any failed receive goes back to test Done.
      if (!n) continue;
      // Counted before the answer is made, so datagrams that get no reply are counted too.
      ++s->requests;
      auto reply = s->answer(std::string_view(buf, *n));
      // A reply is dropped when Sleep returns false, just as when the function gives none.
      if (!reply || !ctx.Sleep(s->options.delay)) continue;
      net::UdpSocket& out = s->options.answer_from_other_port ? s->other : s->socket;
      (void)out.SendTo(ctx, *reply, from);
    }
  });
}

UdpResponder::~UdpResponder() {
  state_->stop.Cancel();
  state_->thread = {};  // joins
}

int UdpResponder::port() const {
  const std::string& a = state_->socket.LocalAddress();
  return std::stoi(a.substr(a.rfind(':') + 1));
}

std::string UdpResponder::address() const { return state_->socket.LocalAddress(); }

int UdpResponder::requests() const { return state_->requests.load(); }

}  // namespace corvane::net_peers
