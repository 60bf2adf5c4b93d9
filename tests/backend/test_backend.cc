/*
 * Runs the local HTTP server that plays the backend in tests: a cpp-httplib server on a background
 * thread, whose single handler records each request and answers it from the per-path or default
 * reply. The recorded requests and reply tables are guarded by mu_. The flag stopping_ with
 * stopping_cv_ lets the destructor release handlers that are holding back their answer. The
 * constructor blocks until the server is running, and the destructor releases held handlers, stops
 * the server and joins the thread, in that order.
 */
#include "tests/backend/test_backend.h"

#include <httplib.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::testing {

// Headers are checked in the order received, so with duplicates the first one wins. strcasecmp
// lets "content-type" match "Content-Type".
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

TestBackend::TestBackend() : server_(std::make_unique<httplib::Server>()) {
  // Route handlers, not a pre-routing handler: only these see the request body.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec{req.method, req.path, {}, req.body};
    for (const auto& [key, value] : req.headers) rec.headers.emplace_back(key, value);
    Reply reply;
    {
      std::unique_lock lock(mu_);
      // The request is recorded before any wait, so Requests() already shows it while its answer
      // is held back.
      requests_.push_back(std::move(rec));
      reply = ReplyFor(req.path);
      if (reply.delay == Reply::kNever) {
        // While blocked, wait releases mu_, so other handlers and Requests() can still run.
        stopping_cv_.wait(lock, [this] { return stopping_; });
      } else if (reply.delay.count() > 0) {
        // A delay of zero skips waiting. A positive delay ends early if the backend starts
        // stopping.
        stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
      }
    }
    res.status = reply.status;
    res.set_content(reply.body, "text/plain");
  };
  // The ".*" pattern routes every path for these four methods. Other methods get no handler here.
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Delete(".*", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  // A port of zero or below means the bind failed.
  if (port_ <= 0) {
    std::fprintf(stderr, "test backend: cannot bind a port on 127.0.0.1\n");
    std::abort();
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the server runs, so the destructor must not race the start.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestBackend::~TestBackend() {
  {
    std::lock_guard lock(mu_);
    // stopping_ is set under the lock before notify_all, so a handler checking its predicate
    // cannot miss the change.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  // Held handlers have already been released at this point, so they can return before the server
  // stops and its thread is joined.
  server_->stop();
  thread_.join();
}

std::string TestBackend::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestBackend::SetDefaultReply(Reply reply) {
  std::lock_guard lock(mu_);
  default_reply_ = std::move(reply);
}

void TestBackend::SetReply(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

// The caller must hold mu_. Only an exact path matches: there is no prefix matching.
Reply TestBackend::ReplyFor(const std::string& path) const {
  auto it = replies_.find(path);
  return it == replies_.end() ? default_reply_ : it->second;
}

std::vector<RecordedRequest> TestBackend::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<RecordedRequest> TestBackend::RequestsTo(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace corvane::testing
