// A stand-in for the backend service on 127.0.0.1 and a free port: it records every request
// (method, path, headers, body) and answers each path as the test tells it to: a status with a
// body, after a delay, or not at all until the backend is stopped. For tests only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace corvane::testing {

struct RecordedRequest {
  std::string method;
  std::string path;  // as sent, without query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// The first header of that name (case-insensitive), or "" when there is none.
  std::string Header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body = "{}";
  /// Wait this long before answering; kNever holds the answer until the backend stops.
  std::chrono::milliseconds delay{0};

  static constexpr std::chrono::milliseconds kNever{-1};
};

class TestBackend {
 public:
  /// Starts listening; aborts the test program when no port can be bound.
  TestBackend();
  /// Releases held answers, stops the server and joins its thread.
  ~TestBackend();
  TestBackend(const TestBackend&) = delete;
  TestBackend& operator=(const TestBackend&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>", without a trailing slash.
  std::string URL() const;

  /// The answer for every path without its own reply (initially 200 with "{}").
  void SetDefaultReply(Reply reply);
  /// The answer for requests to exactly `path`.
  void SetReply(const std::string& path, Reply reply);

  /// Every request so far, in arrival order (recorded before the answer is held back).
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;

 private:
  Reply ReplyFor(const std::string& path) const;

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  Reply default_reply_;
  std::map<std::string, Reply> replies_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace corvane::testing
