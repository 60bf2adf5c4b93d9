#include "tests/net_peers/https_peer.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::net_peers {

struct HttpsPeer::State {
  HttpsPeerOptions options;
  httplib::SSLServer server;
  int port = 0;
  std::thread thread;

  std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;
  int in_flight = 0;
  int max_in_flight = 0;
  int requests = 0;

  State(const TestPki& pki, HttpsPeerOptions opts)
      : options(opts), server(pki.server_cert().c_str(), pki.server_key().c_str()) {}

  void Handle(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      ++requests;
      ++in_flight;
      max_in_flight = std::max(max_in_flight, in_flight);
    }
    {
      // Waiting on the release signal keeps a destroyed peer from holding its threads.
      std::unique_lock lock(mu);
      if (req.path == "/hang") {
        released_cv.wait(lock, [&] { return released; });
      } else if (options.delay.count() > 0) {
        released_cv.wait_for(lock, options.delay, [&] { return released; });
      }
    }
    if (req.path == "/echo") {
      res.status = 200;
      res.set_content(req.get_header_value("X-Test") + "|" + req.body, "text/plain");
    } else if (req.path == "/redirect") {
      res.status = 302;
      res.set_header("Location", "/");
    } else {
      res.status = options.status;
      res.set_content("peer answer", "text/plain");
    }
    std::lock_guard lock(mu);
    --in_flight;
  }
};

HttpsPeer::HttpsPeer(const TestPki& pki, HttpsPeerOptions options)
    : state_(std::make_unique<State>(pki, options)) {
  State* s = state_.get();
  if (!s->server.is_valid()) throw std::runtime_error("https peer: invalid certificate");
  int threads = std::max(1, options.threads);
  s->server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { s->Handle(req, res); };
  s->server.Get(".*", handler);
  s->server.Post(".*", handler);
  // Every request opens its own connection; keep-alive would only hold pool threads.
  s->server.set_keep_alive_max_count(1);
  // Nagle's algorithm against the client's delayed acknowledgement would add tens of
  // milliseconds to each answer and blur the timings the tests and benchmarks look at.
  s->server.set_tcp_nodelay(true);
  s->port = s->server.bind_to_any_port("127.0.0.1");
  if (s->port <= 0) throw std::runtime_error("https peer: bind failed");
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so the destructor could not end a peer
  // that had not started yet.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s->server.is_running() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpsPeer::~HttpsPeer() {
  {
    std::lock_guard lock(state_->mu);
    state_->released = true;
  }
  state_->released_cv.notify_all();
  state_->server.stop();
  state_->thread.join();
}

int HttpsPeer::port() const { return state_->port; }

std::string HttpsPeer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + path;
}

int HttpsPeer::max_in_flight() const {
  std::lock_guard lock(state_->mu);
  return state_->max_in_flight;
}

int HttpsPeer::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

}  // namespace corvane::net_peers
