// `corvane ui`'s web server: the page and its calls over HTTP for a browser on the same
// machine (or, with an explicit listen address, one that can reach it).
//
//   GET  /s/<token>/[file]            the page's embedded files
//   GET  /s/<token>/api/events        server-sent events: "hello" (with the current event
//                                     number), then "scan:progress" and "scan:upload"
//   POST /s/<token>/api/<call>        JSON arguments; answers {"value": ..., "events_through": N}
//                                     or {"error": "...", "events_through": N}
//
// "events_through" is the number of the last event published before the answer, so the page
// can wait for those events before it settles the call. Every request passes the
// RequestGuard first; a refused one gets 403 and reaches no handler.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "ui/event_hub.h"
#include "ui/page_calls.h"
#include "ui/request_guard.h"

namespace httplib {
class Server;
}

namespace corvane::ui {

struct ServerOptions {
  std::string address = "127.0.0.1";  // one address of this machine, never a wildcard
  int port = 0;                       // 0: a free port chosen by the system
  std::string token;                  // empty: a fresh NewSessionToken()
};

/// True for the loopback addresses 127.0.0.0/8 and ::1.
bool IsLoopbackAddress(const std::string& address);

class UiServer {
 public:
  /// Binds and starts serving on a thread of its own. Errors: "listen on %s: ...".
  static Expected<std::unique_ptr<UiServer>> Start(PageCalls& calls, ServerOptions options);
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  /// "http://<address>:<port>/s/<token>/": the page, as printed for the user.
  std::string URL() const;
  int port() const { return port_; }
  /// Stops serving and joins the server's thread; open event streams are ended.
  void Stop();

 private:
  UiServer(PageCalls& calls, ServerOptions options);
  void Route();

  PageCalls& calls_;
  ServerOptions options_;
  int port_ = 0;
  std::unique_ptr<RequestGuard> guard_;
  EventHub hub_;
  std::atomic<int> streams_{0};
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace corvane::ui
